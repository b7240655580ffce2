#!/usr/bin/env bash
# Fetches the pinned Tabler icon set (MIT), checks the package's integrity and
# unpacks its outline SVGs and licence under third_party/tabler-icons. The build
# compiles in only the icons that src/ui/common/symbols.txt names.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/pinned-npm-package.sh"

install_from() {
  mkdir -p "$2"
  mv "$1/LICENSE" "$2/LICENSE"
  mv "$1/icons/outline" "$2/outline"
}

fetch_pinned_package "@tabler/icons@3.51.0" \
  "sha512-0pinvPZz7YeX+OSfxuEAbnEPWbocVXW5iU8h5lh41pYG8sZuQfpWECC980lxOT0clGIcNGn8xsBr+zKaRGdA/g==" \
  "$root/third_party/tabler-icons" package/LICENSE package/icons/outline
