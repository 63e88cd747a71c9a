#!/usr/bin/env bash
# Builds Lindora and runs it with its local services: lindora-dictd on the
# terminology (first a copy of the seed) and lindora-translated on its glossary
# backend over the same file.
# Sets up the machine first. The services stop when the program exits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build --target lindora lindora-dictd lindora-translated

# The services work on run/terms.sqlite, where the team's own terms go. It starts as a
# copy of the seed and is never replaced: a newer seed reaches it only when it is
# removed by hand.
database="${LINDORA_TERMS_DB:-run/terms.sqlite}"
seed=run/seed-terms.sqlite
mkdir -p run
node data/build-terms.mjs --out "$seed"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

build/services/dictd/lindora-dictd --database "$database" --seed "$seed" 2>>run/dictd.log &
pids+=($!)
build/services/translated/lindora-translated --database "$database" --seed "$seed" 2>>run/translated.log &
pids+=($!)

# A desktop session provides a display; on a bare machine use a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run: no display; starting the program under xvfb-run (screen not visible)"
    xvfb-run -a build/src/app/lindora
else
    build/src/app/lindora
fi
