#!/usr/bin/env bash
# Fetches the pinned Tabler icon set (MIT), checks the package's integrity and
# unpacks its outline SVGs and licence under third_party/tabler-icons. The build
# compiles in only the icons that src/ui/common/symbols.txt names.
set -euo pipefail

package="@tabler/icons@3.51.0"
integrity="sha512-0pinvPZz7YeX+OSfxuEAbnEPWbocVXW5iU8h5lh41pYG8sZuQfpWECC980lxOT0clGIcNGn8xsBr+zKaRGdA/g=="

root="$(cd "$(dirname "$0")/.." && pwd)"
dest="$root/third_party/tabler-icons"
stamp="$dest/.quillovane-source"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$integrity" ]; then
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "Fetching $package"
(cd "$work" && npm pack --silent "$package" >/dev/null)
tarball="$(ls "$work"/*.tgz)"

actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$integrity" ]; then
  echo "error: $package does not match its pinned integrity." >&2
  echo "  expected $integrity" >&2
  echo "  got      $actual" >&2
  echo "The download was not unpacked; the build stops here." >&2
  exit 1
fi

tar -xzf "$tarball" -C "$work" package/LICENSE package/icons/outline
rm -rf "$dest"
mkdir -p "$dest"
mv "$work/package/LICENSE" "$dest/LICENSE"
mv "$work/package/icons/outline" "$dest/outline"
echo "$integrity" > "$stamp"
echo "Tabler icons ready in third_party/tabler-icons"
