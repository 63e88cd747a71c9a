#!/usr/bin/env bash
# Builds Lindora and runs it with its local services: lindora-dictd on the
# terminology (first a copy of the seed) and lindora-translated on its glossary
# backend over the same file.
# Sets up the machine first. The program starts only when both services listen;
# when one of them does not come up, its last log lines are shown and nothing
# else starts. The services stop when the program exits.
#
# The environment may change what it uses (the defaults in brackets):
#   LINDORA_BUILD_DIR         build folder [build]
#   LINDORA_RUN_DIR           folder of the logs, the seed and the database [run]
#   LINDORA_TERMS_DB          the services' database [$LINDORA_RUN_DIR/terms.sqlite]
#   LINDORA_MEMORY_DB         lindora-translated's translation memory [$LINDORA_RUN_DIR/memory.sqlite]
#   LINDORA_SEED_DB           a seed to start the database from, used as it is
#                             [$LINDORA_RUN_DIR/seed-terms.sqlite, built when missing or old]
#   LINDORA_RUN_PREBUILT=1    skip the machine set-up and the build
#   LINDORA_DICTD_PORT        port of lindora-dictd [10005]; 0 picks a free one
#   LINDORA_TRANSLATED_PORT   port of lindora-translated [10033]; 0 picks a free one
#   LINDORA_SERVICE_WAIT      seconds each service may take to start listening [60]
#   LINDORA_PROGRAM           the program to start instead of the build's lindora (tests);
#                             it finds the ports the services listen on in the two
#                             port variables above. The program itself reads its ports
#                             from lindora.ini (dictionary.port, translation.port).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${LINDORA_BUILD_DIR:-build}"
run_dir="${LINDORA_RUN_DIR:-run}"
dictd_port="${LINDORA_DICTD_PORT:-10005}"
translated_port="${LINDORA_TRANSLATED_PORT:-10033}"
wait_seconds="${LINDORA_SERVICE_WAIT:-60}"

if [ "${LINDORA_RUN_PREBUILT:-0}" != 1 ]; then
    bash scripts/setup.sh
    cmake -S . -B "$build_dir" -G Ninja
    cmake --build "$build_dir" --target lindora lindora-dictd lindora-translated
fi

# The services work on run/terms.sqlite, where the team's own terms go. It starts as a
# copy of the seed and is never replaced: a newer seed reaches it only when it is
# removed by hand.
mkdir -p "$run_dir"
database="${LINDORA_TERMS_DB:-$run_dir/terms.sqlite}"
# What the translation server learns (reviewed translations, upstream answers) stays
# there between runs; the program itself keeps nothing.
memory="${LINDORA_MEMORY_DB:-$run_dir/memory.sqlite}"
seed="${LINDORA_SEED_DB:-}"
if [ -z "$seed" ]; then
    seed="$run_dir/seed-terms.sqlite"
    node data/build-terms.mjs --out "$seed"
fi

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The logs are appended to, so each service's lines of this run start at the size
# its log has now.
log_size() { stat -c %s "$1" 2>/dev/null || echo 0; }
dictd_log="$run_dir/dictd.log"
translated_log="$run_dir/translated.log"
dictd_from=$(log_size "$dictd_log")
translated_from=$(log_size "$translated_log")

# Both start at once; the first to open a database a killed run left folds its
# write-ahead log back in, and the other waits for it.
"$build_dir/services/dictd/lindora-dictd" --port "$dictd_port" --database "$database" --seed "$seed" \
    2>>"$dictd_log" &
dictd_pid=$!
pids+=("$dictd_pid")
"$build_dir/services/translated/lindora-translated" --port "$translated_port" --database "$database" \
    --seed "$seed" --memory "$memory" 2>>"$translated_log" &
translated_pid=$!
pids+=("$translated_pid")

# The port a service's "listening on ADDRESS:PORT (...)" line names, once it is there.
listening_port() {
    tail -c +"$(($2 + 1))" "$1" 2>/dev/null |
        sed -n 's/^lindora-[a-z]*: listening on .*:\([0-9][0-9]*\) (.*/\1/p' | head -n 1
}

# Waits until the service listens and prints its port; otherwise shows why it did not
# and fails.
wait_for_service() {
    local name=$1 pid=$2 log=$3 from=$4 port
    local deadline=$((SECONDS + wait_seconds))
    while :; do
        port=$(listening_port "$log" "$from")
        if [ -n "$port" ]; then
            echo "$port"
            return 0
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "run: $name did not start; the last lines of $log:" >&2
            break
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "run: $name is not listening after ${wait_seconds} s; the last lines of $log:" >&2
            break
        fi
        sleep 0.1
    done
    tail -c +"$((from + 1))" "$log" 2>/dev/null | tail -n 20 | sed 's/^/    /' >&2
    return 1
}

dictd_port=$(wait_for_service lindora-dictd "$dictd_pid" "$dictd_log" "$dictd_from") || exit 1
translated_port=$(wait_for_service lindora-translated "$translated_pid" "$translated_log" "$translated_from") ||
    exit 1
echo "run: lindora-dictd listens on port $dictd_port, lindora-translated on port $translated_port"
export LINDORA_DICTD_PORT="$dictd_port" LINDORA_TRANSLATED_PORT="$translated_port"

program="${LINDORA_PROGRAM:-$build_dir/src/app/lindora}"
# A desktop session provides a display; on a bare machine use a virtual one.
if [ -z "${LINDORA_PROGRAM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
    [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run: no display; starting the program under xvfb-run (screen not visible)"
    xvfb-run -a "$program"
else
    "$program"
fi
