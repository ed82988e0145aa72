# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shared by the platform checks (musl_check.sh, wasi_check.sh): sourced from
# the top of the tree, not run.  Each function fails on a mismatch.

# expect_readme_output COMMAND... : runs the README's example and checks that
# it prints exactly what the README shows (tests/readme_example.out).
expect_readme_output() {
  local got
  got=$("$@")
  if [[ $got != "$(cat tests/readme_example.out)" ]]; then
    echo "README example ($*) printed:" >&2
    printf '%s\n' "$got" >&2
    return 1
  fi
  echo "README example prints what the README shows: $*"
}

# expect_no_irelative FILE... : fails if a file carries an IRELATIVE
# relocation, which only glibc's and FreeBSD's loaders apply.
expect_no_irelative() {
  local file
  for file in "$@"; do
    if readelf -rW "$file" | grep -q IRELATIV; then
      echo "$file has an IRELATIVE relocation:" >&2
      readelf -rW "$file" | grep IRELATIV >&2
      return 1
    fi
  done
  echo "no IRELATIVE relocation in: $*"
}
