# The folder an administrator takes a release from, sourced by
# scripts/release.sh (and the package test):
#   release_files FOLDER SECRET-KEY-FILE QINGHE-SIGN FILE...
# copies the packages (a Debian package, a Windows installer) into FOLDER,
# where the packages of earlier stamps stay, and writes SHA256SUMS over every
# package there, signed with the site's key in SHA256SUMS.sig
# (qinghe-sign verify-file PUBLIC-KEY SHA256SUMS checks it).
release_files() {
  local folder=$1 key=$2 sign=$3
  shift 3
  mkdir -p "$folder"
  local f
  # A package of the same stamp is made anew; no other is touched.
  for f in "$@"; do cp -f "$f" "$folder/"; done
  (
    cd "$folder" &&
      find . -maxdepth 1 -type f \( -name 'qinghe_*.deb' -o -name 'qinghe-setup-*.exe' \) -printf '%P\n' |
      LC_ALL=C sort | xargs -r -d '\n' sha256sum >SHA256SUMS.new &&
      mv SHA256SUMS.new SHA256SUMS
  ) || return 1
  "$sign" sign-file "$key" "$folder/SHA256SUMS" >/dev/null
}
