#!/usr/bin/env bash
# The Debian package as an administrator meets it: built by CPack from this
# build folder, inspected (files, permissions, fields, desktop entry, lintian),
# installed with dpkg, started (--version, --help, an offscreen start that
# writes its run log), and removed again, leaving the machine as it was.
#
#   test_deb.sh BUILD_DIR
set -uo pipefail

build=$(cd "${1:?build dir}" && pwd)
work=$(mktemp -d)
failures=0
installed_here=no
group_made_here=no

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

cleanup() {
  if [ $installed_here = yes ]; then
    dpkg --purge qinghe >/dev/null 2>&1 || fail "dpkg --purge qinghe"
    [ -e /usr/bin/qinghe ] && fail "/usr/bin/qinghe is still there after the purge"
    [ -d /etc/qinghe ] && fail "/etc/qinghe is still there after the purge"
  fi
  [ $group_made_here = yes ] && groupdel qinghe 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# -- Build it.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$(ls "$work"/out/qinghe_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { echo "FAIL: no qinghe_*_amd64.deb" >&2; exit 1; }
ok "built $(basename "$deb")"

# -- The version sorts like the build's stamp.
version=$(dpkg-deb -f "$deb" Version)
stamp=$("$build/app/qinghe" --version | sed 's/^[^ ]* //')
expected=$(echo "$stamp" | sed -E 's/^([0-9]+)-([0-9]+)-([0-9]+) ([0-9]+):([0-9]+):([0-9]+).*/\1\2\3.\4\5\6/')
[ "$version" = "$expected" ] || [ "$version" = "$expected+debug" ] ||
  fail "version $version for stamp $stamp"
dpkg --compare-versions "$version" lt "$(echo "$expected" | awk -F. '{ printf "%s.%06d", $1, $2 + 1 }')" ||
  fail "a later stamp must sort later than $version"

# -- Fields.
depends=$(dpkg-deb -f "$deb" Depends)
for need in fonts-arphic-ukai fonts-arphic-uming fonts-liberation2 libqt6widgets6 \
  libqt6printsupport6 libmariadb3 libzip4 libsodium23 qt6-translations-l10n; do
  grep -qw -- "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for want in cups printer-driver-cups-pdf; do
  grep -qw -- "$want" <<<"$recommends" || fail "Recommends lacks $want: $recommends"
done
ok "fields: Depends and Recommends"

# -- Files and permissions.
dpkg-deb -c "$deb" | awk '{ print $1, $6 }' >"$work/contents"
while read -r mode path; do
  grep -qxF -- "$mode ./$path" "$work/contents" || fail "missing or wrong mode: $mode $path"
done <<'FILES'
-rwxr-xr-x usr/bin/qinghe
-rwxr-xr-x usr/bin/qinghe-sign
-rw-r--r-- usr/share/applications/qinghe.desktop
-rw-r--r-- usr/share/icons/hicolor/scalable/apps/qinghe.svg
-rw-r--r-- usr/share/man/man1/qinghe.1.gz
-rw-r--r-- usr/share/man/man1/qinghe-sign.1.gz
-rw-r--r-- usr/share/doc/qinghe/copyright
-rw-r--r-- usr/share/doc/qinghe/changelog.gz
-rw-r--r-- usr/share/doc/qinghe/site-settings.md
-rw-r--r-- usr/share/doc/qinghe/site.ini
drwxr-xr-x etc/qinghe/
FILES
grep -q ' ./etc/qinghe/site.ini$' "$work/contents" && fail "the package ships a site file"
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' "$work/contents" | grep . && fail "a folder is not 0755"
ok "files and permissions"

mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/qinghe.desktop" || fail "desktop entry"
grep -qx 'Name=青禾' "$work/root/usr/share/applications/qinghe.desktop" || fail "Name=青禾"
grep -qx 'Categories=Office;' "$work/root/usr/share/applications/qinghe.desktop" || fail "Categories"
grep -qiE 'password=[^[:space:]]' "$work/root/usr/share/doc/qinghe/site.ini" &&
  fail "the example site file holds a password"
grep -q 'public_key' "$work/root/usr/share/doc/qinghe/site-settings.md" || fail "site-settings.md"
ok "desktop entry and documents"

# -- lintian: no errors (its warnings are listed in the output).
if command -v lintian >/dev/null; then
  lintian --allow-root "$deb" >"$work/lintian.txt" 2>&1
  cat "$work/lintian.txt"
  grep -q '^E:' "$work/lintian.txt" && fail "lintian reports errors"
  ok "lintian"
else
  fail "lintian is not installed"
fi

# -- Installed, started, removed.
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing needs root"
elif dpkg -s qinghe >/dev/null 2>&1; then
  echo "skipped: a qinghe package is already installed here; it is left alone"
else
  getent group qinghe >/dev/null || group_made_here=yes
  if dpkg -i "$deb" >"$work/dpkg.log" 2>&1; then
    installed_here=yes
    ok "installed"
  else
    cat "$work/dpkg.log" >&2
    fail "dpkg -i"
  fi
  if [ $installed_here = yes ]; then
    getent group qinghe >/dev/null || fail "no group qinghe after the install"
    [ -d /etc/qinghe ] || fail "no /etc/qinghe"
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/qinghe --version 2>&1)
    [ "$out" = "青禾 $stamp" ] || fail "qinghe --version: $out"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/qinghe --help | grep -q -- '--skip-upgrade' ||
      fail "qinghe --help"
    /usr/bin/qinghe-sign --version | grep -q "$stamp" || fail "qinghe-sign --version"
    # A start with no site settings at all: the window comes up offline and
    # the run log says so; the program is ended from outside.
    home="$work/home"
    mkdir -p "$home"
    HOME=$home XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen QINGHE_SITE_CONFIG="$work/none.ini" \
      timeout 15 /usr/bin/qinghe >"$work/start.log" 2>&1 &
    pid=$!
    logfile="$home/.local/share/澜岳实业有限公司/青禾/running.log"
    for _ in $(seq 100); do
      grep -q '程序开始运行' "$logfile" 2>/dev/null && break
      sleep 0.1
    done
    grep -q '程序开始运行' "$logfile" 2>/dev/null || { cat "$work/start.log" >&2; fail "no run log at $logfile"; }
    kill -0 "$pid" 2>/dev/null || { cat "$work/start.log" >&2; fail "the program ended at start"; }
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    ok "started offscreen, run log written"
  fi
fi

[ $failures -eq 0 ] && echo "test_deb: all good" || echo "test_deb: $failures failure(s)" >&2
exit $((failures > 0))
