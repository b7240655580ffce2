#!/usr/bin/env bash
# What CTest is told of a test program by the runner every test goes through:
# skipped (77) only for a clean exit whose totals say skips and no failures.
# Each row: what the program prints, how it ends, the status the runner gives.
set -uo pipefail
runner=${1:?usage: test-program-verdicts.sh RUNNER}

skips='Totals: 2 passed, 0 failed, 1 skipped, 0 blacklisted, 5ms'
passes='Totals: 3 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms'
rows=(
  "skipped and left cleanly|$skips|exit 0|77"
  "skipped, then crashed|$skips|kill -SEGV \$\$|139"
  "skipped, then aborted|$skips|kill -ABRT \$\$|134"
  "skipped, then left with an error|$skips|exit 3|3"
  "passed|$passes|exit 0|0"
  "failed as many tests as the skip status|Totals: 0 passed, 77 failed, 0 skipped|exit 77|1"
  "skipped some and failed one|Totals: 0 passed, 1 failed, 2 skipped|exit 1|1"
)

failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r name printed ending expected <<<"$row"
  "$runner" bash -c "echo '$printed'; $ending" >/dev/null 2>&1
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $name: status $status, expected $expected"
    failed=1
  else
    echo "ok: $name: $status"
  fi
done
exit "$failed"
