#!/usr/bin/env bash
# Runs the tests that make their own load (label busy), then the tests that drive
# the real binary in real windows again, several times, with every core kept busy
# by spinning processes that this script starts and ends.
# A fault that shows once in ten runs, and only on a loaded machine, must not pass
# because the suite ran once on a quiet one. Every round is named in the log.
set -uo pipefail

build_dir=${1:?usage: run-busy-repeats.sh BUILD_DIR [ROUNDS]}
rounds=${2:-3}
cd "$(dirname "$0")/.."

status=0
failed_rounds=()

# Tests that keep the machine busy by themselves (label busy) run first, once.
echo "== busy tests that make their own load =="
if ./scripts/run-tests.sh "$build_dir" -L busy --output-on-failure; then
  echo "== busy tests that make their own load: passed =="
else
  echo "== busy tests that make their own load: FAILED =="
  failed_rounds+=("own load")
  status=1
fi

cores=$(nproc)
spinners=()
stop_spinners() {
  [ ${#spinners[@]} -eq 0 ] && return
  kill "${spinners[@]}" 2>/dev/null
  wait "${spinners[@]}" 2>/dev/null
  spinners=()
}
trap stop_spinners EXIT INT TERM

for _ in $(seq "$cores"); do
  (while :; do :; done) &
  spinners+=($!)
done

for round in $(seq "$rounds"); do
  echo "== busy round $round of $rounds: the real-window tests beside $cores spinning processes =="
  if ./scripts/run-tests.sh "$build_dir" -L realwindow --output-on-failure -j "$cores"; then
    echo "== busy round $round of $rounds: passed =="
  else
    echo "== busy round $round of $rounds: FAILED =="
    failed_rounds+=("$round")
    status=1
  fi
done
stop_spinners

if [ "$status" -ne 0 ]; then
  echo "busy runs that failed: ${failed_rounds[*]} (rounds of $rounds)"
fi
exit "$status"
