#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the built Debian packages on this machine, builds and runs the C
# and C++ consumers against the system install through find_package and
# pkg-config, checks that the manual pages and the tool are in place, then
# removes the packages again, also when a check fails.  Runs as root, after
# `make deb`.
#   tests/platform/deb_install_test.sh [DEB_DIR]    default build/deb
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
debs=("$root/${1:-build/deb}"/*.deb)
packages=(libhashtab1 libhashtab-dev internstat)
work=$root/build/deb-install
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

[[ -e ${debs[0]} ]] || { echo "no packages in ${1:-build/deb}; run make deb first"; exit 1; }
for package in "${packages[@]}"; do
  # Packages installed by someone else are left alone.
  ! installed "$package" || { echo "$package is installed already; remove it first"; exit 1; }
done

remove() {
  apt-get purge -y -qq "${packages[@]}" >/dev/null
  for package in "${packages[@]}"; do
    ! installed "$package" || { echo "$package is still installed"; return 1; }
  done
  [[ ! -e /usr/include/hashtab.h ]] || { echo "/usr/include/hashtab.h is left behind"; return 1; }
  echo "deb: packages removed"
}
trap 'remove || exit 1' EXIT

apt-get install -y -qq "${debs[@]}" >/dev/null
echo "deb: installed ${packages[*]}"

rm -rf "$work"
for mode in system-find_package system-pkg-config; do
  tests/consumer/run_consumer.sh "$mode" - "$root" "$work"
  # The consumer ran against the packaged library, not a copy in the tree.
  ldd "$work/$mode/consumer_cpp" | grep -qE '=> (/usr)?/lib/[^ ]*/libhashtab\.so\.1 ' ||
    { echo "$mode: consumer_cpp does not use the system's libhashtab.so.1"; exit 1; }
done

# Every page the packages install renders without a warning; the section 3
# ones are all there.
pages=$(dpkg-query -L "${packages[@]}" | grep -E '^/usr/share/man/man[0-9]/[^/]+\.gz$')
for name in hashtab zelHashTableInit zelHashSlot zelHashIntern zelHashTableFree; do
  grep -q "/man3/$name\.3\.gz$" <<<"$pages" || { echo "no page $name(3) installed"; exit 1; }
done
for page in $pages; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) && [[ -z $warnings ]] ||
    { echo "$page: ${warnings:-no output}"; exit 1; }
done
echo "deb: $(wc -l <<<"$pages") installed manual pages render without warnings"

/usr/bin/internstat --sample >/dev/null
echo "deb: /usr/bin/internstat runs"
