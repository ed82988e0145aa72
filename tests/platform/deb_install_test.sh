#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the built Debian packages on this machine, builds and runs the C
# and C++ consumers against the system install through find_package and
# pkg-config, checks that the manual pages and the tool are in place, then
# removes the packages again, also when a check fails.  Runs as root, after
# `make deb`.
#
# Packages of the same version as those just built, as the README's
# `apt-get install ./build/deb/*.deb` leaves them, are replaced, removed
# with the others, and installed again at the end from the packages just
# built.  A package of another version is someone's own install: the test
# stops and names it, and changes nothing.
#   tests/platform/deb_install_test.sh [DEB_DIR]    default build/deb
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. cmake/module_facts.sh
debs=("$root/${1:-build/deb}"/*.deb)
packages=(libhashtab1 libhashtab-dev internstat)
work=$root/build/deb-install
export DEBIAN_FRONTEND=noninteractive
# apt waits for another install on the machine to end instead of failing.
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq)

installed_version() {  # the installed version of package $1, or nothing
  { dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null || true; } | sed -n 's/^install ok installed //p'
}

[[ -e ${debs[0]} ]] || { echo "no packages in ${1:-build/deb}; run make deb first"; exit 1; }
declare -A built_deb
for deb in "${debs[@]}"; do built_deb[$(dpkg-deb -f "$deb" Package)]=$deb; done
restore=()
for package in "${packages[@]}"; do
  [[ -v "built_deb[$package]" ]] || { echo "no $package package in ${1:-build/deb}"; exit 1; }
  have=$(installed_version "$package")
  [[ -n $have ]] || continue
  built=$(dpkg-deb -f "${built_deb[$package]}" Version)
  if [[ $have != "$built" ]]; then
    echo "$package $have is installed, not the $built just built; this test installs and" \
      "removes the packages, so it leaves that install alone: remove it first" \
      "(apt-get purge ${packages[*]})"
    exit 1
  fi
  restore+=("${built_deb[$package]}")
done
((${#restore[@]} == 0)) ||
  echo "deb: $(basename -a "${restore[@]}" | xargs) installed already, the version just built;" \
    "replaced for the test and installed again after it"

remove() {
  "${apt[@]}" purge "${packages[@]}" >/dev/null
  for package in "${packages[@]}"; do
    [[ -z $(installed_version "$package") ]] || { echo "$package is still installed"; return 1; }
  done
  [[ ! -e /usr/include/hashtab.h ]] || { echo "/usr/include/hashtab.h is left behind"; return 1; }
  echo "deb: packages removed"
  if ((${#restore[@]})); then
    "${apt[@]}" install "${restore[@]}" >/dev/null
    echo "deb: installed again what was installed before"
  fi
}
trap 'remove || exit 1' EXIT

# --reinstall: apt leaves a package of the same version as it is otherwise.
"${apt[@]}" install --reinstall "${debs[@]}" >/dev/null
echo "deb: installed ${packages[*]}"

rm -rf "$work"
for mode in system-find_package system-pkg-config; do
  tests/consumer/run_consumer.sh "$mode" - "$root" "$work"
  # The consumer ran against the packaged library, not a copy in the tree.
  ldd "$work/$mode/consumer_cpp" | grep -qE '=> (/usr)?/lib/[^ ]*/libhashtab\.so\.1 ' ||
    { echo "$mode: consumer_cpp does not use the system's libhashtab.so.1"; exit 1; }
done

# Every page the packages install renders without a warning; the section 3
# ones, the module's and one per exported function, are all there.
pages=$(dpkg-query -L "${packages[@]}" | grep -E '^/usr/share/man/man[0-9]/[^/]+\.gz$')
for name in hashtab "${module_exports[@]%@*}"; do
  grep -q "/man3/$name\.3\.gz$" <<<"$pages" || { echo "no page $name(3) installed"; exit 1; }
done
for page in $pages; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) && [[ -z $warnings ]] ||
    { echo "$page: ${warnings:-no output}"; exit 1; }
done
echo "deb: $(wc -l <<<"$pages") installed manual pages render without warnings"

/usr/bin/internstat --sample >/dev/null
echo "deb: /usr/bin/internstat runs"
