#!/usr/bin/env bash
# Formats every C++ source of the project with clang-format and the .clang-format
# file at the top, or with --check lists the files that differ from it and fails.
#   scripts/format.sh [--check] [FOLDER...]   (default: src tests bench)
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
folders=("$@")
prune=()
if [ ${#folders[@]} -eq 0 ]; then
  folders=(src tests bench)
  # The fixture that shows the check at work is drifted on purpose.
  prune=(-path tests/format-drift -prune -o)
fi

if ! command -v clang-format >/dev/null 2>&1; then
  echo "error: clang-format is not installed (Debian package clang-format)" >&2
  exit 1
fi

mapfile -t files < <(find "${folders[@]}" "${prune[@]}" \
  \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort)

if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -P "$(nproc)" -n 32 clang-format -i --style=file
  exit 0
fi

# clang-format names each drifted file in a line "FILE:LINE:COL: error: ...".
mapfile -t drifted < <(printf '%s\0' "${files[@]}" |
  xargs -0 -r -P "$(nproc)" -n 32 clang-format --style=file --dry-run --Werror --ferror-limit=1 2>&1 |
  sed -nE 's/^(.+):[0-9]+:[0-9]+: error: .*/\1/p' | sort -u)
if [ ${#drifted[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${drifted[@]}"
  echo "${#drifted[@]} of ${#files[@]} files differ from .clang-format; run: make format"
  exit 1
fi
echo "all ${#files[@]} files formatted"
