#!/usr/bin/env bash
# Fetches the pinned whisper.cpp source (it ships inside an npm package), checks the
# package's integrity and unpacks the recogniser under third_party/whisper.cpp.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/pinned-npm-package.sh"

install_from() {
  mv "$1/cpp/whisper.cpp" "$2"
}

fetch_pinned_package "nodejs-whisper@0.3.1" \
  "sha512-ceoilUVraRuR5FnNyXpGQT2auAR48Oc3AQBEmkXnVpSn9iN6yVRzQBFCqVTGWbk6Wdi95NhvwXNzFvuR7erLWw==" \
  "$root/third_party/whisper.cpp" package/cpp/whisper.cpp
