#!/usr/bin/env bash
# Starts lindora-translated, the reference translation server, on 127.0.0.1:10033.
# It uses the seed terminology run/terms.sqlite when that file exists (built by
# the dictionary service's seed script) and otherwise answers texts unchanged.
# Extra arguments are passed on, e.g. --port 10034 or --backend upstream
# --upstream-url http://127.0.0.1:5000. Set BUILD_DIR for another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
PROGRAM="$BUILD_DIR/services/translated/lindora-translated"
DATABASE="${LINDORA_TERMS_DB:-run/terms.sqlite}"
if [ ! -x "$PROGRAM" ]; then
    echo "start-translated: $PROGRAM is not built (cmake --build $BUILD_DIR --target lindora-translated)" >&2
    exit 1
fi
args=()
if [ -f "$DATABASE" ]; then
    args+=(--database "$DATABASE")
else
    echo "start-translated: no terminology at $DATABASE; texts come back unchanged" >&2
fi
exec "$PROGRAM" "${args[@]}" "$@"
