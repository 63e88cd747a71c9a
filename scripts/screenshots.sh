#!/usr/bin/env bash
# Takes a picture of every page of the program under Xvfb and saves them as
# screenshots/pageN-<name>.png, with the developer tool lindora-screenshots
# (tools/), which it builds first.
# Usage: scripts/screenshots.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja
fi
cmake --build "$build" --target lindora-screenshots

out="$PWD/screenshots"
mkdir -p "$out"
# A private runtime directory and no configuration file (built-in defaults).
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
XDG_RUNTIME_DIR="$tmp" XDG_CONFIG_HOME="$tmp/config" LINDORA_CONFIG="$tmp/none.ini" \
    xvfb-run -a -s "-screen 0 1280x900x24" "$build/tools/lindora-screenshots" "$tmp/shots"

names=(home text convert dictionary batch search settings online)
for n in 1 2 3 4 5 6 7 8; do
    mv "$tmp/shots/page$n.png" "$out/page$n-${names[$((n - 1))]}.png"
done

# The batch page after a real run: its end-to-end widget test exports a folder
# of mixed documents through lindora-translated and saves the window.
if [ ! -x "$build/tests/batch/batch_ui_tests" ]; then
    cmake --build "$build" --target batch_ui_tests
fi
XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=xcb LINDORA_SCREENSHOT_DIR="$out" \
    xvfb-run -a -s "-screen 0 1280x900x24" "$build/tests/batch/batch_ui_tests" \
    --gtest_filter='BatchEndToEndUiTest.*' >/dev/null
# The text page after "专 业": its widget test checks a translation against
# lindora-dictd over a small terminology and saves the window.
if [ ! -x "$build/tests/translate/translate_ui_tests" ]; then
    cmake --build "$build" --target translate_ui_tests
fi
XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=xcb LINDORA_SCREENSHOT_DIR="$out" \
    xvfb-run -a -s "-screen 0 1280x900x24" "$build/tests/translate/translate_ui_tests" \
    --gtest_filter='TermCheckPageTest.ListsTheMissingTermFirst*' >/dev/null
echo "screenshots: $(ls "$out"/page*.png | wc -l) pictures in $out"
