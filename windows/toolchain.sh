#!/usr/bin/env bash
# Builds the libraries of the Windows x86-64 build (MinGW-w64, posix threads)
# from Debian 12's own source packages, each into its own prefix of the cache:
#
#   ${QINGHE_WINDOWS_CACHE:-~/.cache/qinghe-windows}/<name>-<debian version>/
#
# A prefix counts as done when its stamp file exists and names the same
# recipe; the stamp is written last, so an interrupted build is taken up again
# (CMake builds resume in their build folder) and a second run with the cache
# present only checks versions.
#
#   windows/toolchain.sh              build what is missing (all components)
#   windows/toolchain.sh qt zlib ...  only these components
#   windows/toolchain.sh --check      then build and run the smoke programs
#                                     under Wine (windows/smoke/run.sh --db --cups)
#
# Then: cmake -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64-x86_64.cmake ...
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
CACHE=${QINGHE_WINDOWS_CACHE:-$HOME/.cache/qinghe-windows}
TRIPLE=x86_64-w64-mingw32
JOBS=${JOBS:-2}
TOOLCHAIN_FILE=$here/mingw-w64-x86_64.cmake
ALL=(zlib libzip libsodium openssl libmariadb googletest nlohmann-json qt)

mkdir -p "$CACHE/src" "$CACHE/build" "$CACHE/logs"
# The host compiler's search paths must not reach the MinGW compilers.
unset LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH
"$here/deps.sh"

log() { echo "toolchain: $*" >&2; }

# Debian versions of source package $1, newest first.
source_versions() {
  local all=() v i j t
  mapfile -t all < <(apt-cache showsrc "$1" 2>/dev/null | awk '/^Package: / {p=$2} /^Version: / && p=="'"$1"'" {print $2}' | sort -u)
  for ((i = 0; i < ${#all[@]}; i++)); do
    for ((j = i + 1; j < ${#all[@]}; j++)); do
      if dpkg --compare-versions "${all[j]}" gt "${all[i]}"; then
        t=${all[i]}; all[i]=${all[j]}; all[j]=$t
      fi
    done
  done
  printf '%s\n' "${all[@]}"
}

# Picks the version of component $1 (source package $2): the newest one that
# is either built already or can be fetched. Some mirrors serve the binary
# packages of a security update but not its sources, so an older version of
# the source package is the fallback. Prints the version without its epoch.
resolve_version() {
  local name=$1 pkg=$2 v key dir
  for v in $(source_versions "$pkg"); do
    key=${v#*:}
    dir=$CACHE/src/$pkg-$key
    if [ -f "$CACHE/$name-$key/.qinghe-stamp" ] || [ -f "$dir/.unpacked" ]; then
      echo "$key"; return
    fi
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && apt-get source -qq "$pkg=$v" >/dev/null 2>"$dir.err"); then
      touch "$dir/.unpacked"; rm -f "$dir.err"
      echo "$key"; return
    fi
    log "source $pkg $v cannot be fetched ($(grep -m1 '^E:' "$dir.err" || true)); trying an older one"
    rm -rf "$dir" "$dir.err"
  done
  log "no fetchable source package $pkg (is deb-src set up? see windows/deps.sh)"
  exit 1
}

# The unpacked source folder (Debian's patches applied) of package $1 version $2.
source_dir() {
  find "$CACHE/src/$1-$2" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1
}

# Cross-configures a CMake project with the project's own toolchain file.
# A build folder left by an interrupted run of the same recipe is kept, so
# the build goes on where it stopped (Qt takes long on a busy machine).
cross_cmake() {
  local src=$1 build=$2 prefix=$3
  shift 3
  if [ "$(cat "$build/.qinghe-recipe" 2>/dev/null)" != "$RECIPE" ]; then
    rm -rf "$build"
    mkdir -p "$build"
    echo "$RECIPE" > "$build/.qinghe-recipe"
  fi
  nice -n 10 cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" -DQINGHE_WINDOWS_BOOTSTRAP=ON \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

cmake_install() {
  nice -n 10 cmake --build "$1" -j "$JOBS"
  nice -n 10 cmake --install "$1"
}

# The MinGW compilers as autotools sees them; runtime linked in statically.
autotools_env() {
  export CC=$TRIPLE-gcc-posix CXX=$TRIPLE-g++-posix AR=$TRIPLE-ar RANLIB=$TRIPLE-ranlib
  export LDFLAGS="-static-libgcc" PKG_CONFIG_LIBDIR="" PKG_CONFIG_PATH=""
}

# Writes a .pc file: name, prefix, version, description, Libs, extra lines.
write_pc() {
  local file=$1 prefix=$2 version=$3 desc=$4 libs=$5 extra=${6:-}
  mkdir -p "$(dirname "$file")"
  cat > "$file" <<PC
prefix=$prefix
exec_prefix=\${prefix}
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $(basename "$file" .pc)
Description: $desc
Version: $version
Libs: -L\${libdir} $libs
Cflags: -I\${includedir}
$extra
PC
}

### Components. Each build_<name> gets: source folder, build folder, prefix,
### Debian version. Each source_<name> names its Debian source package.

# zlib: static, for libzip and Connector/C (Qt keeps its own bundled copy).
# Debian's source drops upstream's win32/ makefiles; its configure script
# builds the static library for a cross compiler named in CHOST.
source_zlib() { echo zlib; }
build_zlib() {
  local src=$1 build=$2 prefix=$3 ver=$4
  rm -rf "$build" && cp -a "$src" "$build" && cd "$build"
  autotools_env
  CHOST=$TRIPLE CFLAGS="-O2" ./configure --static --prefix="$prefix"
  nice -n 10 make -j "$JOBS" libz.a
  make install
  rm -rf "$prefix/share" "$prefix/lib/pkgconfig"
  write_pc "$prefix/lib/pkgconfig/zlib.pc" "$prefix" "${ver%%.dfsg*}" "zlib compression library (static)" "-lz"
}

# Qt: shared (LGPL: the installer ships the DLLs, which also keeps the program
# relinkable), Release, only the modules the program and its tests use. The
# host's moc/rcc/uic are the same 6.4.2 (QT_HOST_PATH=/usr). OpenGL stays on
# ("dynamic", the default) because the 6.4.2 windows platform plugin does not
# compile without it; tablet events are off because Debian's source drops the
# bundled wintab headers. Image and text libraries are Qt's bundled copies.
source_qt() { echo qt6-base; }
build_qt() {
  local src=$1 build=$2 prefix=$3 ver=$4
  cross_cmake "$src" "$build" "$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_glib=OFF -DFEATURE_icu=OFF
  cmake_install "$build"
}

# libzip: static, deflate through the zlib above; no bzip2/lzma/crypto (the
# program neither reads nor writes encrypted archives). A static libzip needs
# ZIP_STATIC, or zip.h declares every function dllimport; its Windows random
# source (CryptGenRandom) is in advapi32.
source_libzip() { echo libzip; }
build_libzip() {
  local src=$1 build=$2 prefix=$3 ver=$4
  local zlib=${PREFIX[zlib]}
  cross_cmake "$src" "$build" "$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_INCLUDE_DIR="$zlib/include" -DZLIB_LIBRARY="$zlib/lib/libz.a" \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF \
    -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake_install "$build"
  rm -rf "$prefix/lib/pkgconfig" "$prefix/lib/cmake"
  write_pc "$prefix/lib/pkgconfig/libzip.pc" "$prefix" "${ver%%-*}" \
    "zip archive library (static)" "-lzip -ladvapi32" "Requires: zlib"
  sed -i 's|^Cflags: .*|Cflags: -I${includedir} -DZIP_STATIC|' "$prefix/lib/pkgconfig/libzip.pc"
}

# libsodium: static. Its Debian source has no configure script (Debian
# regenerates it too). Randomness comes from RtlGenRandom in advapi32.
source_libsodium() { echo libsodium; }
build_libsodium() {
  local src=$1 build=$2 prefix=$3 ver=$4
  rm -rf "$build" && cp -a "$src" "$build" && cd "$build"
  autoreconf -fi
  autotools_env
  CFLAGS="-O2" nice -n 10 ./configure --host=$TRIPLE --prefix="$prefix" \
    --disable-shared --enable-static --disable-ssp
  nice -n 10 make -j "$JOBS"
  make install
  rm -rf "$prefix/lib/pkgconfig" "$prefix/lib/libsodium.la"
  write_pc "$prefix/lib/pkgconfig/libsodium.pc" "$prefix" "${ver%%-*}" \
    "crypto library (static)" "-lsodium -ladvapi32"
  sed -i 's|^Cflags: .*|Cflags: -I${includedir} -DSODIUM_STATIC|' "$prefix/lib/pkgconfig/libsodium.pc"
}

# OpenSSL: DLLs (libcrypto-3-x64.dll, libssl-3-x64.dll) for Connector/C's
# TLS, shipped beside the program, which links libcrypto itself: one copy of
# its per-thread error list for both (see db/client_tls.h). Schannel,
# Windows' own TLS, cannot serve: Connector/C's non-blocking API, through
# which the program makes every call, reads past Schannel's decryption
# (ma_pvio_read). Nothing is ever loaded at run time (no engines, modules or
# DSOs). The compiled-in configuration folder is the Windows default, which
# only administrators can write (the build prefix would be a Linux path,
# C:\root\... on Windows). The static archives go, so that nothing links a
# second copy by mistake (the toolchain file links statically by default).
source_openssl() { echo openssl; }
build_openssl() {
  local src=$1 build=$2 prefix=$3 ver=$4
  rm -rf "$build" && cp -a "$src" "$build" && cd "$build"
  autotools_env
  export RC=$TRIPLE-windres
  local ssldir="C:/Program Files/Common Files/SSL"
  nice -n 10 perl Configure mingw64 shared no-tests no-engine no-module no-dso \
    no-autoload-config --prefix="$prefix" --libdir=lib
  nice -n 10 make -j "$JOBS" OPENSSLDIR="$ssldir" ENGINESDIR="$ssldir" MODULESDIR="$ssldir" \
    build_libs
  make install_dev install_runtime_libs
  rm -rf "$prefix/lib/pkgconfig" "$prefix/lib/libcrypto.a" "$prefix/lib/libssl.a"
  write_pc "$prefix/lib/pkgconfig/libcrypto.pc" "$prefix" "${ver%%-*}" \
    "OpenSSL crypto library (libcrypto-3-x64.dll)" -lcrypto
}

# MariaDB Connector/C: the libmariadb/ folder of Debian's mariadb source.
# Shared (LGPL: shipped as libmariadb.dll), TLS through the OpenSSL DLLs
# above, compression through the static zlib above. mysql_native_password is
# always built into the library (STATIC is its only allowed configuration);
# the other auth plugins can only be built as separate DLLs, which the
# program does not need. The system libraries OpenSSL needs follow it on the
# link line (Connector/C puts its own before it).
source_libmariadb() { echo mariadb; }
needs_libmariadb() { echo zlib openssl; }
build_libmariadb() {
  local src=$1/libmariadb build=$2 prefix=$3 ver=$4
  local zlib=${PREFIX[zlib]} openssl=${PREFIX[openssl]}
  cross_cmake "$src" "$build" "$prefix" \
    -DWITH_SSL=OPENSSL -DOPENSSL_ROOT_DIR="$openssl" \
    -DOPENSSL_INCLUDE_DIR="$openssl/include" -DOPENSSL_SSL_LIBRARY="$openssl/lib/libssl.dll.a" \
    -DOPENSSL_CRYPTO_LIBRARY="$openssl/lib/libcrypto.dll.a" \
    -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF -DWITH_DOCS=OFF \
    -DWITH_EXTERNAL_ZLIB=ON -DZLIB_INCLUDE_DIR="$zlib/include" -DZLIB_LIBRARY="$zlib/lib/libz.a" \
    -DINSTALL_LIBDIR=lib -DINSTALL_INCLUDEDIR=include/mariadb -DINSTALL_BINDIR=bin \
    -DINSTALL_PLUGINDIR=lib/plugin
  cmake_install "$build"
  # Windows layout: the DLL in bin/, its import library under the name -lmariadb
  # finds. The static copy and the optional plugin DLLs go, so nothing links
  # or ships them by mistake.
  mkdir -p "$prefix/bin"
  mv "$prefix/lib/libmariadb.dll" "$prefix/bin/"
  mv "$prefix/lib/liblibmariadb.dll.a" "$prefix/lib/libmariadb.dll.a"
  rm -rf "$prefix/lib/libmariadbclient.a" "$prefix/lib/plugin" "$prefix/lib/pkgconfig"
  write_pc "$prefix/lib/pkgconfig/libmariadb.pc" "$prefix" "${ver%%-*}" \
    "MariaDB Connector/C (libmariadb.dll)" "-lmariadb"
  sed -i 's|^Cflags: .*|Cflags: -I${includedir}/mariadb|' "$prefix/lib/pkgconfig/libmariadb.pc"
}

# GoogleTest and GoogleMock: static, as upstream recommends; tests only.
# Installs GTestConfig.cmake, which find_package(GTest) prefers.
source_googletest() { echo googletest; }
build_googletest() {
  local src=$1 build=$2 prefix=$3 ver=$4
  cross_cmake "$src" "$build" "$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON
  cmake_install "$build"
}

# nlohmann/json: header-only; the headers and CMake package of the installed
# nlohmann-json3-dev, copied so that find_package works inside the cross root.
build_nlohmann-json() {
  local prefix=$3
  mkdir -p "$prefix/include" "$prefix/share/cmake" "$prefix/share/pkgconfig"
  cp -a /usr/include/nlohmann "$prefix/include/"
  cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  sed "s|-I/usr/include|-I$prefix/include|" /usr/share/pkgconfig/nlohmann_json.pc \
    > "$prefix/share/pkgconfig/nlohmann_json.pc"
}

### Driver

declare -A VERSION PREFIX SECONDS_TAKEN

version_of() {
  if [ "$1" = nlohmann-json ]; then
    # Header-only: the installed Debian package is the source.
    dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/^[0-9]*://'
  else
    resolve_version "$1" "$("source_$1")"
  fi
}

for name in "${ALL[@]}"; do
  VERSION[$name]=$(version_of "$name")
  PREFIX[$name]=$CACHE/$name-${VERSION[$name]}
done

# The project's toolchain file reads the prefixes from here.
{
  echo "# Written by windows/toolchain.sh: the prefixes of the Windows libraries."
  echo "set(QINGHE_WINDOWS_PREFIXES"
  for name in "${ALL[@]}"; do echo "  \"${PREFIX[$name]}\""; done
  echo ")"
} > "$CACHE/prefixes.cmake.new"
mv "$CACHE/prefixes.cmake.new" "$CACHE/prefixes.cmake"

# Builds one component unless its stamp names the current recipe: its build
# function and, for a component linking others in (needs_<name>), their
# prefixes and stamps, so a rebuilt OpenSSL rebuilds Connector/C too.
build_component() {
  local name=$1 ver=${VERSION[$1]} prefix=${PREFIX[$1]} recipe dep
  recipe=$({
    declare -f "build_$name"
    if declare -F "needs_$name" >/dev/null; then
      for dep in $("needs_$name"); do
        echo "${PREFIX[$dep]}"
        cat "${PREFIX[$dep]}/.qinghe-stamp" 2>/dev/null || true
      done
    fi
  } | sha256sum | cut -c1-16)
  RECIPE=$recipe
  if [ "$(cat "$prefix/.qinghe-stamp" 2>/dev/null)" = "$recipe" ]; then
    SECONDS_TAKEN[$name]=cached
    return
  fi
  local start=$SECONDS src="" logf="$CACHE/logs/$name-$ver.log"
  log "building $name $ver (log: $logf)"
  rm -rf "$prefix"
  if [ "$name" != nlohmann-json ]; then src=$(source_dir "$("source_$name")" "$ver"); fi
  set +e
  ( set -e; "build_$name" "$src" "$CACHE/build/$name-$ver" "$prefix" "$ver" ) > "$logf" 2>&1
  local rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -n 30 "$logf" >&2
    log "$name failed (exit $rc); full log: $logf"
    exit 1
  fi
  echo "$recipe" > "$prefix/.qinghe-stamp"
  SECONDS_TAKEN[$name]=$((SECONDS - start))s
}

check=0
wanted=()
for arg in "$@"; do
  case $arg in
    --check) check=1 ;;
    *) [ -n "${VERSION[$arg]:-}" ] || { log "unknown component $arg (${ALL[*]})"; exit 2; }
       wanted+=("$arg") ;;
  esac
done
[ ${#wanted[@]} -gt 0 ] || wanted=("${ALL[@]}")

for name in "${wanted[@]}"; do build_component "$name"; done

for name in "${wanted[@]}"; do
  printf 'toolchain: %-14s %-26s %s\n' "$name" "${VERSION[$name]}" "${SECONDS_TAKEN[$name]}" >&2
done
log "cache $CACHE: $(du -sh "$CACHE" | cut -f1) (prefixes only: $(du -shc "${PREFIX[@]}" 2>/dev/null | tail -n1 | cut -f1))"

if [ $check -eq 1 ]; then
  "$here/smoke/run.sh" --db --cups
fi
