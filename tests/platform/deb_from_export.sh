#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make deb` as a release tarball's user runs it: in an exported copy of the
# tree with no .git (the tracked and new files, as make deb copies them),
# building into DEB_DIR of this tree.  Then checks that libhashtab-dev ships
# the README and the changelog.
#   tests/platform/deb_from_export.sh [MAKE_ARGS...]    e.g. DEB_CHECK=nocheck
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
export_dir=$root/build/export/hashtab
rm -rf "$export_dir" && mkdir -p "$export_dir"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - |
  tar -xf - -C "$export_dir"
make -C "$export_dir" deb DEB_DIR="$root/build/deb" "$@"
docs=$(dpkg-deb -c "$root"/build/deb/libhashtab-dev_*.deb)
for doc in README.md CHANGELOG.md; do
  grep -qE "/usr/share/doc/libhashtab-dev/$doc(\.gz)?$" <<<"$docs" ||
    { echo "libhashtab-dev does not ship $doc"; exit 1; }
done
