#!/usr/bin/env bash
# Builds Lindora and runs it with its local services (sets up the machine first).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build
if [ -x build/src/app/lindora ]; then
    exec build/src/app/lindora
fi
echo "run: the program is not built yet; the libraries and tests are in build/"
