#!/usr/bin/env bash
# Runs one test program for CTest and passes its output on unchanged.
#
# A program that skipped tests and failed none counts as skipped (exit status
# 77, the tests' SKIP_RETURN_CODE) only when it also ended cleanly: one that
# printed QtTest's totals and then crashed or left with an error status failed,
# whatever its totals said. A program killed by a signal is killed here by the
# same signal, so CTest names it as it would have (SEGFAULT, aborted).
set -uo pipefail

skipped=77
output=$(mktemp)
trap 'rm -f "$output"' EXIT

"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}

if [ "$status" -eq 0 ] && grep -Eq '^Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped' "$output"; then
  exit "$skipped"
fi
# A long output is shown cut in the middle where it is read at all: what failed
# is told again at its end, each failure with the line that says where.
if [ "$status" -ne 0 ] && grep -q '^FAIL!' "$output"; then
  echo "what failed in this program:"
  grep -E '^FAIL!|^ +Loc: ' "$output" | cut -c1-600 | head -n 40
fi
if [ "$status" -gt 128 ]; then
  signal=$((status - 128))
  echo "the test program was ended by signal $signal (SIG$(kill -l "$signal" 2>/dev/null))"
  rm -f "$output"
  trap - EXIT "$signal"
  ulimit -c 0
  kill -s "$signal" $$
fi
# A program that failed exactly that many tests still fails.
[ "$status" -eq "$skipped" ] && exit 1
exit "$status"
