#!/usr/bin/env bash
# The import structure of web/src and server/src: no circle and no layer
# break beyond the known ones listed in scripts/import-check-known.json
# (scripts/check-imports.mjs). One check: passed or failed.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$here"
if node scripts/check-imports.mjs; then
  echo "RESULT 1 0"
else
  echo "RESULT 0 1"
  exit 1
fi
