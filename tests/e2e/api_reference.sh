#!/usr/bin/env bash
# docs/api.md is the script API reference produced from the registration code; it must
# match what the player registers. scripts/api-reference rewrites it.
set -euo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$CORVANE_BUILD_DIR/apps/corvane" api > "$out"
if ! diff -u "$CORVANE_SOURCE_DIR/docs/api.md" "$out"; then
  echo "docs/api.md is out of date: run scripts/api-reference" >&2
  exit 1
fi
