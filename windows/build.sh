#!/usr/bin/env bash
# Builds the Windows release in one go, on Debian 12:
#   - the libraries (windows/toolchain.sh, which runs windows/deps.sh first:
#     root or sudo; seconds once the cache is complete),
#   - qinghe.exe, cross-compiled into build-windows/,
#   - qinghe-sign for this Linux host (build-windows/host/), which signs
#     qinghe.exe for publishing,
#   - build-windows/dist/: the program folder as installed (windows/deploy.sh),
#   - build-windows/qinghe-setup-<version>.exe, the installer (windows/installer.nsi).
#
#   windows/build.sh
#   APP_VERSION="2024-05-01 08:00:00" windows/build.sh   stamps a release
#   QINGHE_SIGN_KEY=secret.key windows/build.sh          signs qinghe.exe first
#
# The installer carries only the program, its DLLs and plugins, an icon and a
# commented example of the site file: never a site.ini, never a key.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QINGHE_WINDOWS_BUILD:-$root/build-windows}
host=$build/host
dist=$build/dist
JOBS=${JOBS:-2}
say() { echo "windows/build: $*" >&2; }
trap 'say "FAILED (line $LINENO)"' ERR

# Paths below the checkout count as relative for ccache, so another checkout
# reuses the objects of this one.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

say "libraries (windows/toolchain.sh)"
"$here/toolchain.sh"

version_args=()
[ -n "${APP_VERSION:-}" ] && version_args=(-DAPP_VERSION="$APP_VERSION")

say "qinghe.exe ($build)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "${version_args[@]}" >/dev/null
cmake --build "$build" -j"$JOBS" --target qinghe qinghe-sign

# The stamp the build carries; qinghe-sign signs with its own by default, so
# the host build takes the same.
stamp=$(sed -n 's/^APP_VERSION:STRING=//p' "$build/CMakeCache.txt")
digits=$(sed -E 's/^([0-9]+)-([0-9]+)-([0-9]+) ([0-9]+):([0-9]+):([0-9]+)$/\1\2\3.\4\5\6/' <<<"$stamp")
if ! [[ $digits =~ ^[0-9]{8}\.[0-9]{6}$ ]]; then
  say "APP_VERSION \"$stamp\" is not of the form yyyy-mm-dd hh:nn:ss"
  exit 1
fi
# The installer's version resource: four numbers up to 65535, yyyy.mmdd.hhnn.ss.
file_version=$((10#${digits:0:4})).$((10#${digits:4:4})).$((10#${digits:9:4})).$((10#${digits:13:2}))

say "qinghe-sign for this host ($host)"
cmake -S "$root" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQINGHE_TESTS=OFF \
  -DQINGHE_BENCH=OFF -DAPP_VERSION="$stamp" >/dev/null
cmake --build "$host" -j"$JOBS" --target qinghe-sign
sign=$host/update/qinghe-sign

say "program folder ($dist)"
rm -rf "$dist"
mkdir -p "$dist"
cp "$build/app/qinghe.exe" "$dist/"
"$here/deploy.sh" "$dist"
# The runtime compiled into qinghe.exe is deploy.sh's list; a DLL of the cache
# that the program or one of its DLLs imports and the list leaves out would
# be missing on the desks, and a copy could not tell a build that needs it.
cache=${QINGHE_WINDOWS_CACHE:-$HOME/.cache/qinghe-windows}
declare -A ours=()
while read -r prefix; do
  for f in "$prefix"/bin/*.dll; do [ -e "$f" ] && ours[$(basename "$f" | tr '[:upper:]' '[:lower:]')]=1; done
done < <(grep -o '"/[^"]*"' "$cache/prefixes.cmake" | tr -d '"')
declare -A shipped=()
while read -r f; do shipped[$(basename "$f" | tr '[:upper:]' '[:lower:]')]=1; done < <(find "$dist" -name '*.dll')
while read -r pe; do
  while read -r dll; do
    key=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    if [ -n "${ours[$key]:-}" ] && [ -z "${shipped[$key]:-}" ]; then
      say "${pe#"$dist"/} needs $dll, which windows/deploy.sh does not ship"
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$pe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$dist" \( -name '*.dll' -o -name '*.exe' \))
# Symbols are of no use in an installation and take half its room.
find "$dist" \( -name '*.dll' -o -name '*.exe' \) -exec x86_64-w64-mingw32-strip {} +
# The SVG says stroke="none" at its root for ImageMagick's own renderer,
# which outlines every shape that names no stroke.
convert -background none -density 384 "msvg:$root/resources/icons/qinghe.svg" \
  -define icon:auto-resize=256,64,48,32,16 "$dist/qinghe.ico"
# The example's opening comment speaks of the Linux site file; on Windows the
# file sits beside qinghe.exe or in %ProgramData%\qinghe. CRLF for Notepad.
{
  printf '%s\n' \
    "; Site settings of 青禾 (qinghe) on Windows: copy to site.ini beside qinghe.exe" \
    "; or to %ProgramData%\\qinghe\\site.ini, fill in the values, and let only the" \
    "; administrators and the operators' accounts read the file." \
    "; Every value is read literally, up to the end of its line." ""
  sed '1,/^$/d' "$root/resources/site.ini.example"
} | sed 's/$/\r/' >"$dist/site.ini.example"

signed="not signed (QINGHE_SIGN_KEY=SECRET-KEY-FILE windows/build.sh signs it before packing)"
if [ -n "${QINGHE_SIGN_KEY:-}" ]; then
  "$sign" sign "$QINGHE_SIGN_KEY" "$dist/qinghe.exe" --target-os WIN32 --version "$stamp" >&2
  signed="signed with $QINGHE_SIGN_KEY"
fi

# What the installer copies and its uninstaller removes, file by file.
files=$build/installer-files
: >"$files-install.nsh"
: >"$files-remove.nsh"
: >"$files-dirs.nsh"
while read -r dir; do
  rel=${dir#.}
  win=${rel//\//\\}
  echo "SetOutPath \"\$INSTDIR$win\"" >>"$files-install.nsh"
  [ -z "$rel" ] || echo "RMDir \"\$INSTDIR$win\"" >>"$files-dirs.nsh"
  while read -r f; do
    echo "File \"$dist$rel/$f\"" >>"$files-install.nsh"
    echo "Delete \"\$INSTDIR$win\\$f\"" >>"$files-remove.nsh"
  done < <(find "$dist$rel" -mindepth 1 -maxdepth 1 -type f -printf '%P\n' | sort)
done < <(cd "$dist" && find . -type d | sort -r)

setup=$build/qinghe-setup-$digits.exe
# One installer in the build folder, the one of its current stamp.
rm -f "$build"/qinghe-setup-*.exe
say "installer ($setup)"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$stamp" -DFILE_VERSION="$file_version" \
  -DDIST="$dist" -DFILES="$files" -DOUTFILE="$setup" \
  -DSIZE_KB="$(du -sk "$dist" | cut -f1)" "$here/installer.nsi" >&2

cat >&2 <<EOF
windows/build: done, version $stamp
  program folder: $dist/
  qinghe.exe:     $signed
  installer:      $setup ($(du -h "$setup" | cut -f1))
  qinghe-sign:    $sign (for this host)
EOF
