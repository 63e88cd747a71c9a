#!/usr/bin/env bash
# Builds everything and runs all tests (sets up the machine first).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build
cd build
ctest --output-on-failure -j2 --timeout 600
