#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Holds the README's Platforms table to the matrix steps, both ways: every
# name in backticks in its step column is a step of run_matrix.sh, and every
# step of run_matrix.sh is named there.
#   tests/platform/readme_platforms.sh [README]    default README.md
set -euo pipefail
readme=$(realpath "${1:-README.md}")
cd "$(dirname "$0")/../.."
steps=$(tests/platform/run_matrix.sh --list | awk '{ print $1 }' | sort -u)
# The fourth column of the table's rows, from "## Platforms" to the next heading.
named=$(awk -F'|' '/^## / { in_section = ($0 == "## Platforms") }
                   in_section && /^\|/ { print $5 }' "$readme" |
        { grep -o '`[^`]*`' || true; } | tr -d '`' | sort -u)
unknown=$(comm -13 <(echo "$steps") <(echo "$named"))
unnamed=$(comm -23 <(echo "$steps") <(echo "$named"))
[[ -z $unknown ]] || echo "the Platforms table names steps that do not exist: $unknown" | xargs
[[ -z $unnamed ]] || echo "steps the Platforms table does not name: $unnamed" | xargs
[[ -z $unknown && -z $unnamed ]] || exit 1
echo "the Platforms table names each of the $(wc -l <<<"$steps") matrix steps"
