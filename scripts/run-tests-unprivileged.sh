#!/usr/bin/env bash
# Runs the test suite of a build folder as an ordinary account, as a person who
# cloned the project runs it: no capability, a home of its own. Root passes
# checks that such an account fails (tracing a process that made itself
# undumpable, mounting), so a suite that only ever ran as root says nothing of
# theirs. Further arguments go to run-tests.sh.
#
# Run as root: it makes the account when it is missing, hands it the build
# folder for the run and gives it back after.
set -uo pipefail

build_dir=${1:?usage: run-tests-unprivileged.sh BUILD_DIR [CTEST_ARGUMENTS...]}
shift
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=$(cd "$build_dir" && pwd) || exit 1
account=${QUILLOVANE_TEST_ACCOUNT:-quillovane-tester}

if [ "$(id -u)" -ne 0 ]; then
  echo "already an ordinary account: running the suite as $(id -un)"
  exec ./scripts/run-tests.sh "$build_dir" "$@"
fi

if ! id -u "$account" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/bash "$account" || exit 1
fi
home=$(getent passwd "$account" | cut -d: -f6)
mkdir -p "$home" && chown "$account:" "$home"

# The account reads the sources and the programs, and writes in the build folder.
# Folders above the checkout that it cannot pass through are opened for the run
# only, and closed again after, whatever the run did.
opened=()
folder=$root
while [ "$folder" != "/" ]; do
  folder=$(dirname "$folder")
  if ! runuser -u "$account" -- test -x "$folder"; then
    chmod o+x "$folder" && opened+=("$folder")
  fi
done
owner=$(stat -c '%u:%g' "$build_dir")
restore() {
  chown -R "$owner" "$build_dir"
  for folder in "${opened[@]}"; do chmod o-x "$folder"; done
}
trap restore EXIT
chmod -R a+rX "$root"
chown -R "$account:" "$build_dir"

runuser -u "$account" -- env -i \
  HOME="$home" USER="$account" LOGNAME="$account" PATH="$PATH" LANG="${LANG:-C.UTF-8}" \
  ${CI:+CI="$CI"} \
  ./scripts/run-tests.sh "$build_dir" "$@"
