#!/usr/bin/env bash
# The Debian package as an administrator meets it: built by CPack from this
# build folder, inspected (files, permissions, fields, contact, desktop entry,
# the links of the installed guides, AppStream metadata, hardening of the
# binaries, lintian), installed with
# dpkg, started (--version, --help, an unknown option, no display, offscreen
# starts whose run log names a missing site file and a failed connection),
# removed (the administrator's site file stays) and purged (it goes), leaving
# the machine as it was.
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

# -- Build it, signed as a release signs it (scripts/release.sh).
"$build/update/qinghe-sign" keygen "$work/release.key" >"$work/release.pub" ||
  { echo "FAIL: qinghe-sign keygen" >&2; exit 1; }
if ! QINGHE_SIGN_KEY=$work/release.key cpack --config "$build/CPackConfig.cmake" -G DEB \
  -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$(ls "$work"/out/qinghe_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { echo "FAIL: no qinghe_*_amd64.deb" >&2; exit 1; }
ok "built $(basename "$deb")"

# -- Reproducible: built again later from the same build (its files newer
# than before), the package is the same, byte for byte; every file is dated
# at the build's stamp.
sleep 1
touch "$build/app/qinghe" "$build/update/qinghe-sign"
if QINGHE_SIGN_KEY=$work/release.key cpack --config "$build/CPackConfig.cmake" -G DEB \
  -B "$work/again" >"$work/cpack-again.log" 2>&1; then
  cmp -s "$deb" "$work/again/$(basename "$deb")" || fail "a second build of the package differs"
else
  cat "$work/cpack-again.log" >&2
  fail "cpack again"
fi
stamp_epoch=$(sed -n 's/^set(CPACK_QINGHE_SOURCE_DATE_EPOCH "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$stamp_epoch" ] || fail "no SOURCE_DATE_EPOCH in CPackConfig.cmake"
stamp_day=$(date -u -d "@$stamp_epoch" '+%Y-%m-%d %H:%M')
dpkg-deb -c "$deb" | awk '{ print $4, $5 }' | grep -vxF -- "$stamp_day" | grep . &&
  fail "files not dated at the stamp ($stamp_day)"
ok "reproducible: the same package twice, every file dated $stamp_day"

# -- The release folder (scripts/release.sh): the packages of earlier stamps
# stay; SHA256SUMS of every package there, signed with the site's key, checks
# as the README tells an administrator.
releases=$work/releases
mkdir -p "$releases"
echo "an earlier package" >"$releases/qinghe_20190101.000000_amd64.deb"
echo "an earlier installer" >"$releases/qinghe-setup-20190101.000000.exe"
# shellcheck source=scripts/release_files.sh
. "$(dirname "$0")/../../scripts/release_files.sh"
sign=$build/update/qinghe-sign
for made in "$deb" "$work/again/$(basename "$deb")"; do
  release_files "$releases" "$work/release.key" "$sign" "$made" || fail "release_files $made"
done
[ "$(ls "$releases")" = "$(printf '%s\n' SHA256SUMS SHA256SUMS.sig "$(basename "$deb")" \
  qinghe-setup-20190101.000000.exe qinghe_20190101.000000_amd64.deb | LC_ALL=C sort)" ] ||
  fail "the release folder holds: $(ls "$releases" | tr '\n' ' ')"
cmp -s "$deb" "$releases/$(basename "$deb")" || fail "the release folder's package differs"
[ "$(wc -l <"$releases/SHA256SUMS")" -eq 3 ] || fail "SHA256SUMS: $(cat "$releases/SHA256SUMS")"
"$sign" verify-file "$(cat "$work/release.pub")" "$releases/SHA256SUMS" >/dev/null ||
  fail "SHA256SUMS does not verify with the release key"
(cd "$releases" && sha256sum --check --quiet SHA256SUMS) || fail "sha256sum --check"
echo "an earlier package, changed" >"$releases/qinghe_20190101.000000_amd64.deb"
(cd "$releases" && sha256sum --check --quiet SHA256SUMS >/dev/null 2>&1) &&
  fail "a changed package passes sha256sum --check"
printf 'x' >>"$releases/SHA256SUMS"
"$sign" verify-file "$(cat "$work/release.pub")" "$releases/SHA256SUMS" >/dev/null &&
  fail "a changed SHA256SUMS verifies"
ok "release folder: earlier stamps kept, SHA256SUMS signed and checked"

# -- The version sorts like the build's stamp.
version=$(dpkg-deb -f "$deb" Version)
# "qinghe <stamp> (<platform>)", the command's name first.
stamp=$("$build/app/qinghe" --version | sed -E 's/^qinghe (.*) \([A-Z0-9]+\)$/\1/')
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

# -- Who to write to: a name and an address, no placeholder.
placeholder='example\.(com|net|org)|\.example\b|\.invalid\b|\.test\b|localhost|@domain\.'
contact_ok() { grep -qE '^[^<]*[^ <][^<]* <[^@<> ]+@[a-z0-9.-]+\.[a-z]{2,}>$' <<<"$1" && ! grep -qiE "$placeholder" <<<"$1"; }
maintainer=$(dpkg-deb -f "$deb" Maintainer)
contact_ok "$maintainer" || fail "Maintainer: $maintainer"

# -- Files and permissions.
dpkg-deb -c "$deb" | awk '{ print $1, $6 }' >"$work/contents"
while read -r mode path; do
  grep -qxF -- "$mode ./$path" "$work/contents" || fail "missing or wrong mode: $mode $path"
done <<'FILES'
-rwxr-xr-x usr/bin/qinghe
-rwxr-xr-x usr/bin/qinghe-sign
-rw-r--r-- usr/share/applications/qinghe.desktop
-rw-r--r-- usr/share/icons/hicolor/scalable/apps/qinghe.svg
-rw-r--r-- usr/share/icons/hicolor/48x48/apps/qinghe.png
-rw-r--r-- usr/share/icons/hicolor/128x128/apps/qinghe.png
-rw-r--r-- usr/share/icons/hicolor/256x256/apps/qinghe.png
-rw-r--r-- usr/share/man/man1/qinghe.1.gz
-rw-r--r-- usr/share/man/man1/qinghe-sign.1.gz
-rw-r--r-- usr/share/doc/qinghe/copyright
-rw-r--r-- usr/share/doc/qinghe/changelog.gz
-rw-r--r-- usr/share/doc/qinghe/site-settings.md
-rw-r--r-- usr/share/doc/qinghe/tls.md
-rw-r--r-- usr/share/doc/qinghe/管理员指南.md
-rw-r--r-- usr/share/doc/qinghe/操作说明.md
-rw-r--r-- usr/share/doc/qinghe/windows.md
-rw-r--r-- usr/share/doc/qinghe/releases.md
-rw-r--r-- usr/share/doc/qinghe/windows/README.md
-rw-r--r-- usr/share/doc/qinghe/images/window-covered.png
-rw-r--r-- usr/share/doc/qinghe/site.ini
-rw-r--r-- usr/share/metainfo/cn.lanyue.qinghe.metainfo.xml
drwxr-xr-x etc/qinghe/
FILES
grep -q ' ./etc/qinghe/site.ini$' "$work/contents" && fail "the package ships a site file"
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' "$work/contents" | grep . && fail "a folder is not 0755"
ok "files and permissions"

mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root"
"$build/update/qinghe-sign" verify "$(cat "$work/release.pub")" "$work/root/usr/bin/qinghe" >/dev/null ||
  fail "the packaged qinghe does not carry the release key's signature"
desktop-file-validate "$work/root/usr/share/applications/qinghe.desktop" || fail "desktop entry"
grep -qx 'Name=青禾' "$work/root/usr/share/applications/qinghe.desktop" || fail "Name=青禾"
grep -qx 'Categories=Office;' "$work/root/usr/share/applications/qinghe.desktop" || fail "Categories"
grep -qiE 'password=[^[:space:]]' "$work/root/usr/share/doc/qinghe/site.ini" &&
  fail "the example site file holds a password"
grep -q 'public_key' "$work/root/usr/share/doc/qinghe/site-settings.md" || fail "site-settings.md"
# Every link of the guides leads to a file the package has (the documents
# they name, the operators' manual's pictures, where they are installed), and
# to a heading of it where the link names one.
doc=$work/root/usr/share/doc/qinghe
# The anchors a Markdown viewer gives the headings of a file: lower case,
# punctuation dropped, blanks as dashes (fenced code is no heading).
anchors() {
  awk '/^```/ { code = !code; next } !code && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    LC_ALL=C.UTF-8 sed -E 's/[^[:alnum:] _-]//g; s/ /-/g; s/.*/\L&/'
}
links=0
while IFS= read -r -d '' md; do
  while IFS= read -r link; do
    target=${link%%#*}
    anchor=
    [ "$target" != "$link" ] && anchor=${link#*#}
    file=$md
    [ -n "$target" ] && file=$(dirname "$md")/$target
    links=$((links + 1))
    if [ ! -f "$file" ]; then
      fail "${md#"$doc"/} links $link, which the package lacks"
    elif [ -n "$anchor" ] && ! anchors "$file" | grep -qxF -- "$anchor"; then
      fail "${md#"$doc"/} links $link: no such heading"
    fi
  done < <(grep -oE '\]\([^)[:space:]]+\)' "$md" | sed -E 's/^\]\((.*)\)$/\1/' | grep -vE '^[a-z]+:')
done < <(find "$doc" -name '*.md' -print0)
[ $links -ge 40 ] || fail "only $links links found in the guides"
ok "the guides' $links links lead to files and headings the package has"
upstream=$(sed -n 's/^Upstream-Contact: *//p' "$work/root/usr/share/doc/qinghe/copyright")
contact_ok "$upstream" || fail "Upstream-Contact: $upstream"
# The copyright file names what is compiled in: nlohmann/json under MIT.
copyright=$work/root/usr/share/doc/qinghe/copyright
grep -q '^Files: nlohmann/\*$' "$copyright" && grep -q 'nlohmann/json [0-9]' "$copyright" &&
  grep -q '^License: MIT$' "$copyright" && grep -q 'Permission is hereby granted' "$copyright" ||
  fail "the copyright file does not name nlohmann/json (MIT)"
for side in 48 128 256; do
  [ "$(identify -format '%wx%h' "$work/root/usr/share/icons/hicolor/${side}x$side/apps/qinghe.png")" = \
    "${side}x$side" ] || fail "the ${side}x$side icon is not ${side} pixels"
done
# Stripped as Debian strips: the compiler's notes go too.
for exe in qinghe qinghe-sign; do
  readelf -S "$work/root/usr/bin/$exe" | grep -qE ' \.comment|\.note +' && fail "$exe keeps .comment or .note"
done
ok "desktop entry, documents, contact ($maintainer)"

# -- AppStream: software centres list the program from its metadata.
metainfo=$work/root/usr/share/metainfo/cn.lanyue.qinghe.metainfo.xml
if appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.txt" 2>&1; then
  ok "appstreamcli validate"
else
  cat "$work/appstream.txt" >&2
  fail "appstreamcli validate $metainfo"
fi
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata's release is not $version"
grep -q '<launchable type="desktop-id">qinghe.desktop</launchable>' "$metainfo" ||
  fail "the metadata does not launch qinghe.desktop"

# -- Hardening, as Debian builds its own packages.
for exe in qinghe qinghe-sign; do
  hardening-check "$work/root/usr/bin/$exe" >"$work/hardening-$exe.txt" 2>&1
  for feature in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
    'Read-only relocations' 'Immediate binding'; do
    grep -qE "^ $feature: yes" "$work/hardening-$exe.txt" ||
      { cat "$work/hardening-$exe.txt" >&2; fail "$exe: $feature is not yes"; }
  done
done
ok "hardening-check: PIE, stack protector, fortify, RELRO, immediate binding"

# -- lintian: no errors (its warnings are listed in the output).
if command -v lintian >/dev/null; then
  lintian --allow-root "$deb" >"$work/lintian.txt" 2>&1
  cat "$work/lintian.txt"
  grep -q '^[EW]:' "$work/lintian.txt" && fail "lintian reports errors or warnings"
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
    [ "$out" = "qinghe $stamp (LINUX64)" ] || fail "qinghe --version: $out"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/qinghe --help | grep -q -- '--skip-upgrade' ||
      fail "qinghe --help"
    /usr/bin/qinghe-sign --version | grep -q "$stamp" || fail "qinghe-sign --version"
    # What the command line answers before any window: no display is one
    # line and exit code 1, an unknown option the usage and exit code 2.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/qinghe \
      >"$work/nodisplay.out" 2>"$work/nodisplay.err"
    rc=$?
    { [ $rc -eq 1 ] && [ ! -s "$work/nodisplay.out" ] && [ "$(wc -l <"$work/nodisplay.err")" -eq 1 ]; } ||
      fail "without a display: rc $rc, $(cat "$work/nodisplay.out" "$work/nodisplay.err")"
    QT_QPA_PLATFORM=offscreen timeout 15 /usr/bin/qinghe --no-such-option \
      >"$work/unknown.out" 2>"$work/unknown.err"
    rc=$?
    { [ $rc -eq 2 ] && [ ! -s "$work/unknown.out" ] && grep -q -- '--no-such-option' "$work/unknown.err" &&
      grep -q -- '--skip-upgrade' "$work/unknown.err"; } ||
      fail "an unknown option: rc $rc, $(cat "$work/unknown.out" "$work/unknown.err")"
    ok "no display: rc 1; unknown option: rc 2 with the usage"

    # Offscreen starts, each ended from outside once its run log says what
    # it should: with no site file (every place searched is named), and with
    # a directory server that refuses the connection.
    printf '[directory]\nhost=127.0.0.1\nport=1\npassword=x\n' >"$work/refused.ini"
    chmod 0600 "$work/refused.ini"
    started() { # NAME SITE-FILE TEXT...
      local name=$1 site=$2
      shift 2
      local home="$work/home-$name"
      local logfile="$home/.local/share/澜岳实业有限公司/青禾/running.log"
      mkdir -p "$home"
      HOME=$home XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen QINGHE_SITE_CONFIG="$site" \
        timeout 20 /usr/bin/qinghe >"$work/start-$name.log" 2>&1 &
      local pid=$! text all
      for _ in $(seq 150); do
        all=yes
        for text in "$@"; do grep -qF -- "$text" "$logfile" 2>/dev/null || all=no; done
        [ $all = yes ] && break
        sleep 0.1
      done
      for text in "$@"; do
        grep -qF -- "$text" "$logfile" 2>/dev/null ||
          { cat "$work/start-$name.log" "$logfile" >&2; fail "$name: no \"$text\" in $logfile"; }
      done
      kill -0 "$pid" 2>/dev/null || { cat "$work/start-$name.log" >&2; fail "$name: the program ended at start"; }
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    }
    started no-site "$work/none.ini" '程序开始运行' '没有找到站点设置' "查找过：$work/none.ini"
    started refused "$work/refused.ini" '程序开始运行' '检测网络失败' '127.0.0.1:1'
    ok "started offscreen; the run log names the missing site file and the failed connection"
    # Installed in /usr/bin, the program reads the administrator's file only:
    # no site.ini in the folder every package shares.
    started installed "" '程序开始运行' '没有找到站点设置'
    installed_log="$work/home-installed/.local/share/澜岳实业有限公司/青禾/running.log"
    grep -q '；查找过：/etc/qinghe/site.ini' "$installed_log" ||
      fail "the installed program did not look for /etc/qinghe/site.ini: $(cat "$installed_log")"
    grep -q '/usr/bin/site.ini' "$installed_log" &&
      fail "the installed program looks for /usr/bin/site.ini: $(cat "$installed_log")"
    ok "installed, it looks for /etc/qinghe/site.ini only"

    # The administrator's site file (and an editor's backup of it): kept by
    # remove, gone with purge, which removes /etc/qinghe. The group stays, as
    # Debian leaves the system groups of its packages.
    printf '[directory]\nhost=dir.site\npassword=secret\n' >"$work/site.ini"
    install -m 0640 -o root -g qinghe "$work/site.ini" /etc/qinghe/site.ini
    install -m 0600 "$work/site.ini" /etc/qinghe/site.ini~
    if dpkg -r qinghe >"$work/remove.log" 2>&1; then
      [ -e /usr/bin/qinghe ] && fail "/usr/bin/qinghe is still there after remove"
      cmp -s "$work/site.ini" /etc/qinghe/site.ini || fail "remove did not keep /etc/qinghe/site.ini"
      [ "$(stat -c '%a %U %G' /etc/qinghe/site.ini 2>/dev/null)" = "640 root qinghe" ] ||
        fail "remove changed the site file's owner or mode"
      ok "remove keeps the site file"
    else
      cat "$work/remove.log" >&2
      fail "dpkg -r"
    fi
    if dpkg --purge qinghe >"$work/purge.log" 2>&1; then
      installed_here=no
      [ -e /etc/qinghe ] && fail "/etc/qinghe is still there after purge: $(ls -A /etc/qinghe)"
      dpkg -s qinghe >/dev/null 2>&1 && fail "dpkg still knows qinghe after purge"
      getent group qinghe >/dev/null || fail "purge removed the group qinghe"
      ok "purge removes /etc/qinghe with the site file; the group stays"
    else
      cat "$work/purge.log" >&2
      fail "dpkg --purge"
    fi
  fi
fi

[ $failures -eq 0 ] && echo "test_deb: all good" || echo "test_deb: $failures failure(s)" >&2
exit $((failures > 0))
