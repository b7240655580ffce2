#!/usr/bin/env bash
# Runs the test suite of a build folder with CTest (further arguments go to ctest).
# CTest names a skipped test but not why: the reasons the tests gave are printed
# here. Where CI is set, a test that skipped or did not run fails the run, since a
# machine that misses a tool would otherwise report green having run none of the
# tests that need it. The output still ends with CTest's own summary.
set -uo pipefail

build_dir=${1:?usage: run-tests.sh BUILD_DIR [CTEST_ARGUMENTS...]}
shift
cd "$build_dir" || exit 1

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# Everything from CTest's summary line on is held back and printed last.
QT_QPA_PLATFORM=offscreen ctest "$@" 2>&1 |
  awk -v held="$summary" '/^[0-9]+% tests passed/ { hold = 1 } hold { print > held; next } { print; fflush() }'
status=${PIPESTATUS[0]}

# The summary lists such tests as "  12 - TestName (Skipped)".
mapfile -t not_run < <(sed -nE 's/^[[:space:]]+[0-9]+ - (.+) \((Skipped|Disabled|Not Run)\)$/\1|\2/p' "$summary")

if [ ${#not_run[@]} -gt 0 ]; then
  echo
  echo "Why tests skipped:"
  awk '/^[0-9]+\/[0-9]+ Testing: / { test = $3 } /^SKIP   : / { sub(/^SKIP   : /, ""); print "  " test ": " $0 }' \
    Testing/Temporary/LastTest.log
fi

if [ -n "${CI:-}" ]; then
  if [ ! -s "$summary" ]; then
    echo "error: CTest ran no tests"
    status=1
  fi
  for entry in "${not_run[@]}"; do
    echo "error: ${entry%|*} did not run (${entry##*|}); CI needs every test to run"
    status=1
  done
fi

echo
cat "$summary"
exit "$status"
