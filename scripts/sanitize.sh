#!/usr/bin/env bash
# Builds Lindora with AddressSanitizer and UndefinedBehaviorSanitizer into a build
# folder of its own and runs the tests there. Any fault a sanitizer finds ends the
# test that hit it (and so fails it).
#
#   scripts/sanitize.sh                      # everything, through ctest (expensive: Qt included)
#   scripts/sanitize.sh --no-ui              # the cores, the services and their tests
#   scripts/sanitize.sh --no-ui -R Glossary  # arguments after the options go to ctest
#   scripts/sanitize.sh --no-ui --program support_tests --program translated_service_tests
#                                            # only these test programs: built and run directly
#
# The folder is build-sanitize, or SANITIZE_BUILD_DIR. Tests that bound a process's
# memory skip that bound here: the sanitizers' shadow memory inflates every process.
set -euo pipefail
cd "$(dirname "$0")/.."

ui=ON
programs=()
while [ $# -gt 0 ]; do
    case "$1" in
        --no-ui) ui=OFF; shift ;;
        --program) programs+=("$2"); shift 2 ;;
        *) break ;;
    esac
done
build_dir="${SANITIZE_BUILD_DIR:-build-sanitize}"

bash scripts/setup.sh
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLINDORA_BUILD_UI="$ui" -DLINDORA_BUILD_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"

# Leaks are reported as faults too; a caller may set its own options.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

if [ ${#programs[@]} -eq 0 ]; then
    cmake --build "$build_dir"
    cd "$build_dir"
    exec ctest --output-on-failure -j2 --timeout 1200 "$@"
fi

cmake --build "$build_dir" --target "${programs[@]}"
failed=()
for program in "${programs[@]}"; do
    executable=$(find "$build_dir/tests" -type f -name "$program" -perm -u+x | head -n 1)
    echo "== $program"
    if [ -z "$executable" ] || ! "$executable" "$@"; then
        failed+=("$program")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "sanitize: failed: ${failed[*]}"
    exit 1
fi
echo "sanitize: ${#programs[@]} test programs passed"
