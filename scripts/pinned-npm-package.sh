# Sourced by the fetch scripts: fetches one pinned npm package, checks its
# integrity and hands the unpacked package folder to the caller's `install_from`.
#   fetch_pinned_package PACKAGE INTEGRITY DEST PATH-IN-PACKAGE...
# Nothing is unpacked when the digest differs; DEST is replaced only on success,
# and a stamp in DEST makes a second run with the same pin a no-op.

fetch_pinned_package() {
  local package="$1" integrity="$2" dest="$3"
  shift 3
  local stamp="$dest/.quillovane-source"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$integrity" ]; then
    return 0
  fi

  local work
  work="$(mktemp -d)"
  trap 'rm -rf "'"$work"'"' EXIT

  echo "Fetching $package"
  (cd "$work" && npm pack --silent "$package" >/dev/null)
  local tarball
  tarball="$(ls "$work"/*.tgz)"

  local actual
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    echo "error: $package does not match its pinned integrity." >&2
    echo "  expected $integrity" >&2
    echo "  got      $actual" >&2
    echo "The download was not unpacked; the build stops here." >&2
    exit 1
  fi

  tar -xzf "$tarball" -C "$work" "$@"
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  install_from "$work/package" "$dest"
  echo "$integrity" > "$stamp"
}
