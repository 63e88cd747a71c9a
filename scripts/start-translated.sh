#!/usr/bin/env bash
# Starts lindora-translated, the reference translation server, on 127.0.0.1:10033
# with the glossary backend over the terminology (run/terms.sqlite, or the file in
# LINDORA_TERMS_DB; when it is missing, a copy of the seed run/seed-terms.sqlite);
# without either the server answers every text unchanged. scripts/start-dictd.sh
# builds the seed file.
#
#   scripts/start-translated.sh [BUILD_DIR] [lindora-translated options...]
#
# e.g. scripts/start-translated.sh build --port 10034
#      scripts/start-translated.sh build --backend upstream --upstream-url http://127.0.0.1:5000
# The server runs in the foreground; stop it with Ctrl+C (SIGINT) or SIGTERM.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build_dir="$1"
    shift
fi
database="${LINDORA_TERMS_DB:-run/terms.sqlite}"
seed=run/seed-terms.sqlite

binary="$build_dir/services/translated/lindora-translated"
if [ ! -x "$binary" ]; then
    cmake --build "$build_dir" --target lindora-translated
fi
args=()
if [[ " $* " != *" --backend upstream "* ]] && [[ " $* " != *" --database "* ]]; then
    if [ -f "$database" ]; then
        args+=(--database "$database")
    elif [ -f "$seed" ]; then
        args+=(--database "$database" --seed "$seed")
    else
        echo "start-translated: no terminology at $database; texts come back unchanged" >&2
    fi
fi
exec "$binary" "${args[@]}" "$@"
