#!/usr/bin/env bash
# Runs the installer that windows/build.sh made, silently, under Wine (and
# Xvfb), per user (the default) and per machine (/ALLUSERS): checks the
# installed folder holds exactly the deployed program (and runs it from there
# with no library folder on WINEPATH), the Start-menu shortcut and the
# Add/Remove Programs entry of that scope, the site file's folder in
# %ProgramData%; then uninstalls and checks that only what was installed
# went, never the operators' settings or the site file.
#
#   windows/test_installer.sh [BUILD-FOLDER]      default: build-windows
#
# Works in a Wine prefix of its own under the build folder (made once, then
# copied fresh for every run), never in the shared one of the cache.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-windows}" && pwd)
setups=("$build"/qinghe-setup-*.exe)
[ -f "${setups[0]}" ] || { echo "test_installer: no qinghe-setup-*.exe in $build (windows/build.sh)" >&2; exit 2; }
setup=${setups[0]}
stamp=$(sed -n 's/^APP_VERSION:STRING=//p' "$build/CMakeCache.txt")
dist=$build/dist

failures=0
ok() { echo "test_installer: ok   $*" >&2; }
bad() { echo "test_installer: FAIL $*" >&2; failures=$((failures + 1)); }
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

# Wine maps Chinese file names and code pages through the locale; the
# installed folder must carry every DLL itself.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 QINGHE_WINE_NO_PATH=1
# The installed program opens its main window on a virtual display.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi
clean=$build/wineprefix-clean
export WINEPREFIX=$build/wineprefix-installer
wine() { "$here/wine-run.sh" "$@"; }
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
if [ ! -f "$clean/system.reg" ]; then
  WINEPREFIX=$clean wine cmd /c exit 0 >/dev/null 2>&1
  WINEPREFIX=$clean "$wineserver" -w
fi
"$wineserver" -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
cp -a "$clean" "$WINEPREFIX"

c=$WINEPREFIX/drive_c
user=$(id -un)
user_settings="$c/users/$user/AppData/Local/澜岳实业有限公司/青禾"
site_file="$c/ProgramData/qinghe/site.ini"
entry='Software\Microsoft\Windows\CurrentVersion\Uninstall\qinghe'

# Reads one value of the Add/Remove Programs entry of a scope (HKCU or HKLM;
# empty when missing); reg writes in the console's code page, 936.
reg_value() {
  wine reg query "$1\\$entry" /v "$2" 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# A build without a stamp of its own calls itself a development build.
main_window_shown() {
  local caption="青禾【版本：$stamp】"
  [ "$stamp" = "2020-02-06 12:03:03" ] && caption="青禾【开发版本："
  xdotool search --onlyvisible --name "$caption" >/dev/null 2>&1
}
# The files below folder $1, one relative path a line.
listing() { (cd "$1" && find . -type f | LC_ALL=C sort); }
# Windows path -> the same place in the prefix.
unix_path() { local p=${1#C:\\}; echo "$c/${p//\\//}"; }

# A new Wine prefix says it is Windows 7: the installer must refuse it.
status=0
wine "$setup" /S >/dev/null 2>&1 || status=$?
"$wineserver" -w
check "refused on Windows 7 (exit $status)" test "$status" -ne 0 -a ! -e "$c/Program Files/青禾" \
  -a ! -e "$c/users/$user/AppData/Local/Programs/青禾"
wine winecfg /v win10 >/dev/null 2>&1
"$wineserver" -w

# One installation per row: its arguments, where it goes, its scope (HKCU:
# per user, HKLM: per machine), and whether the administrator puts a site.ini
# beside the program, which the uninstaller must leave (with its folder).
# Wine quotes an argument with a space, and the installer takes /D= only
# unquoted: a folder without one.
cases=(
  "|C:\\users\\$user\\AppData\\Local\\Programs\\青禾|HKCU|no"
  "/ALLUSERS|C:\\Program Files\\青禾|HKLM|no"
  '/ALLUSERS /D=C:\工厂软件\青禾|C:\工厂软件\青禾|HKLM|yes'
)
for row in "${cases[@]}"; do
  IFS='|' read -r options expected scope site_beside <<<"$row"
  read -ra args <<<"/S $options"
  inst=$(unix_path "$expected")
  if [ "$scope" = HKLM ]; then
    shortcut="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/青禾.lnk"
  else
    shortcut="$c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/青禾.lnk"
  fi
  other_scope=$([ "$scope" = HKLM ] && echo HKCU || echo HKLM)
  echo "test_installer: installing into $expected ($scope)" >&2

  start=$SECONDS
  if ! wine "$setup" "${args[@]}"; then
    bad "installer exits 0"
    break
  fi
  "$wineserver" -w
  ok "installed in $((SECONDS - start))s"

  check "installed files are the deployed ones, and the uninstaller" \
    diff <({ listing "$dist"; echo ./uninstall.exe; } | LC_ALL=C sort) <(listing "$inst")
  check "qinghe.exe as built" cmp -s "$dist/qinghe.exe" "$inst/qinghe.exe"
  check "no site.ini installed" test ! -e "$inst/site.ini"
  check "Start-menu shortcut of the scope" test -f "$shortcut"
  check "DisplayName 青禾" test "$(reg_value $scope DisplayName)" = 青禾
  check "Publisher" test "$(reg_value $scope Publisher)" = 澜岳实业有限公司
  check "DisplayVersion $stamp" test "$(reg_value $scope DisplayVersion)" = "$stamp"
  check "InstallLocation" test "$(reg_value $scope InstallLocation)" = "$expected"
  check "UninstallString" test "$(reg_value $scope UninstallString)" = "\"$expected\\uninstall.exe\""
  check "no entry in $other_scope" test -z "$(reg_value $other_scope DisplayName)"
  # Wine keeps no access lists: that the folder's only writers are the
  # administrators and SYSTEM is not visible here (the program's own check
  # of owners and access lists is tested on descriptors).
  check "the site file's folder in ProgramData" test -d "$c/ProgramData/qinghe"

  out=$(wine "$inst/qinghe.exe" --version 2>&1 | tr -d '\r' || true)
  check "qinghe.exe --version prints \"qinghe $stamp (WIN32)\" (got: $out)" \
    test "$out" = "qinghe $stamp (WIN32)"
  out=$(wine "$inst/qinghe.exe" --help 2>&1 | tr -d '\r' || true)
  check "qinghe.exe --help shows the usage" grep -q -- '--version .*显示版本' <<<"$out"
  check "qinghe.exe --help names the site file in ProgramData" \
    grep -q 'C:\\ProgramData\\qinghe\\site.ini' <<<"$out"

  # The main window shows only when the platform and style plugins load from
  # the program folder.
  wine "$inst/qinghe.exe" --skip-upgrade >/dev/null 2>&1 &
  for _ in $(seq 60); do
    main_window_shown && break
    sleep 0.5
  done
  check "the installed program opens its main window" main_window_shown
  "$wineserver" -k 2>/dev/null || true
  wait || true

  # What others left: operators' settings, the site file, update leftovers.
  mkdir -p "$user_settings" "$(dirname "$site_file")"
  echo "[main]" >"$user_settings/qinghe.ini"
  echo "[directory]" >"$site_file"
  for f in qinghe.zip qinghe.newer.exe qinghe.newer.zip qinghe.newer-4242.exe qinghe.newer-4242.zip \
    qinghe.previous-4242.exe; do echo x >"$inst/$f"; done
  [ "$site_beside" = yes ] && echo "[directory]" >"$inst/site.ini"

  check "uninstaller exits 0" wine "$inst/uninstall.exe" /S
  # The uninstaller runs from a copy in the temporary folder and returns at once.
  "$wineserver" -w
  if [ "$site_beside" = yes ]; then
    check "only the administrator's site.ini is left" \
      test "$(listing "$inst")" = ./site.ini
    rm -rf "$inst"
  else
    check "program folder removed" test ! -e "$inst"
  fi
  check "Start-menu shortcut removed" test ! -e "$shortcut"
  check "Add/Remove Programs entry removed" test -z "$(reg_value $scope DisplayName)"
  check "operators' settings kept" test -f "$user_settings/qinghe.ini"
  check "site file in ProgramData kept" test -f "$site_file"
done

if [ "$failures" -ne 0 ]; then
  echo "test_installer: $failures check(s) failed" >&2
  exit 1
fi
"$wineserver" -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
echo "test_installer: all checks passed ($setup)" >&2
