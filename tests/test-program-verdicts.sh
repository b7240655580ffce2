#!/usr/bin/env bash
# What CTest itself reports for a test program registered the way every test
# program is (quillovane_add_test): skipped only for a clean exit whose totals
# say skips and no failures; a program that crashed or failed after printing
# such totals failed. A small project registers one stand-in program per row
# and CTest runs them; its own verdict per test is compared with the row's.
# Each row: the test's name, what the program prints, how it ends, CTest's verdict.
set -uo pipefail
cmake_dir=${1:?usage: test-program-verdicts.sh CMAKE_MODULE_DIR CMAKE CTEST}
cmake=${2:?usage: test-program-verdicts.sh CMAKE_MODULE_DIR CMAKE CTEST}
ctest=${3:?usage: test-program-verdicts.sh CMAKE_MODULE_DIR CMAKE CTEST}

skips='Totals: 2 passed, 0 failed, 1 skipped, 0 blacklisted, 5ms'
passes='Totals: 3 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms'
rows=(
  "SkippedAndLeftCleanly|$skips|exit 0|skipped"
  "SkippedThenCrashed|$skips|kill -SEGV \$\$|failed"
  "SkippedThenAborted|$skips|kill -ABRT \$\$|failed"
  "SkippedThenLeftWithAnError|$skips|exit 3|failed"
  "Passed|$passes|exit 0|passed"
  "FailedAsManyTestsAsTheSkipStatus|Totals: 0 passed, 77 failed, 0 skipped|exit 77|failed"
  "SkippedSomeAndFailedOne|Totals: 0 passed, 1 failed, 2 skipped|exit 1|failed"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
# The registration finds its runner beside itself, under the project's cmake/.
ln -s "$cmake_dir" "$work/project/cmake"
{
  echo 'cmake_minimum_required(VERSION 3.16)'
  echo 'project(Verdicts NONE)'
  echo 'include(cmake/Quillovane.cmake)'
  echo 'enable_testing()'
} >"$work/project/CMakeLists.txt"
for row in "${rows[@]}"; do
  IFS='|' read -r name printed ending expected <<<"$row"
  printf '#!/usr/bin/env bash\necho %q\n%s\n' "$printed" "$ending" >"$work/$name"
  chmod +x "$work/$name"
  {
    echo "add_executable($name IMPORTED)"
    echo "set_target_properties($name PROPERTIES IMPORTED_LOCATION \"$work/$name\")"
    echo "quillovane_add_test($name TIMEOUT 60)"
  } >>"$work/project/CMakeLists.txt"
done

if ! "$cmake" -S "$work/project" -B "$work/build" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL: the stand-in project did not configure"
  exit 1
fi
(cd "$work/build" && "$ctest" --output-on-failure) >"$work/ctest.log" 2>&1

# CTest's line per test: "1/7 Test #1: Name ....   Passed", "***Skipped",
# "***Failed", "***Exception: SegFault" and the like.
failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r name printed ending expected <<<"$row"
  line=$(grep -E "Test +#[0-9]+: $name " "$work/ctest.log")
  case "$line" in
    *"***Skipped"*) verdict=skipped ;;
    *" Passed"*) verdict=passed ;;
    "") verdict="not run" ;;
    *) verdict=failed ;;
  esac
  if [ "$verdict" != "$expected" ]; then
    echo "FAIL: $name: CTest said $verdict, expected $expected: $line"
    failed=1
  else
    echo "ok: $name: $verdict"
  fi
done
[ "$failed" -eq 0 ] || cat "$work/ctest.log"

# A log shown cut in the middle still shows what failed: the runner tells each
# failure again, with the line that says where, at the end of a failing
# program's output, and says nothing more for one that passed.
{
  echo 'echo "FAIL!  : TestStandIn::early() what went wrong"'
  echo 'echo "   Loc: [TestStandIn.cpp(12)]"'
  echo 'for i in $(seq 300); do echo "QINFO  : TestStandIn::later() line $i"; done'
  echo 'echo "Totals: 1 passed, 1 failed, 0 skipped"'
  echo 'exit 1'
} >"$work/FailedEarly"
printf '#!/usr/bin/env bash\necho %q\n' "$passes" >"$work/PassedQuietly"
chmod +x "$work/FailedEarly" "$work/PassedQuietly"
told=$(bash "$cmake_dir/run-test-program.sh" bash "$work/FailedEarly" | tail -n 3)
expected_tail=$'what failed in this program:\nFAIL!  : TestStandIn::early() what went wrong\n   Loc: [TestStandIn.cpp(12)]'
if [ "$told" != "$expected_tail" ]; then
  echo "FAIL: a failing program's output does not end with its failures: $told"
  failed=1
else
  echo "ok: a failing program's output ends with its failures"
fi
if bash "$cmake_dir/run-test-program.sh" "$work/PassedQuietly" | grep -q 'what failed'; then
  echo "FAIL: a passing program's output tells failures"
  failed=1
else
  echo "ok: a passing program's output tells no failures"
fi
exit "$failed"
