#!/usr/bin/env bash
# Starts lindora-engines, the local stand-ins of the four online translation
# services, on 127.0.0.1:10090 (HTTP) and 127.0.0.1:10091 (HTTPS), for offline
# demonstrations of the online page.
#
#   scripts/start-engines.sh [BUILD_DIR] [lindora-engines options...]
#
# Unless the options say otherwise it takes
# - the credentials from the program's own configuration file (LINDORA_CONFIG,
#   else $XDG_CONFIG_HOME/lindora/lindora.ini or ~/.config/lindora/lindora.ini),
#   so the stand-ins accept exactly what the program signs with;
# - the glossary run/terms.sqlite (or LINDORA_TERMS_DB) when it exists
#   (scripts/start-dictd.sh builds it), else texts come back unchanged;
# - a self-signed certificate for 127.0.0.1 made once in run/engines-tls/; point
#   tls.ca_bundle of lindora.ini at run/engines-tls/cert.pem.
# The stand-ins run in the foreground; stop them with Ctrl+C (SIGINT) or SIGTERM.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build_dir="$1"
    shift
fi

binary="$build_dir/services/engines/lindora-engines"
if [ ! -x "$binary" ]; then
    cmake --build "$build_dir" --target lindora-engines
fi

args=()
if [[ " $* " != *" --config "* ]]; then
    config_home="${XDG_CONFIG_HOME:-}"
    if [ "${config_home#/}" = "$config_home" ]; then
        config_home="$HOME/.config" # a relative XDG_CONFIG_HOME is ignored, as the program does
    fi
    config="${LINDORA_CONFIG:-$config_home/lindora/lindora.ini}"
    if [ -f "$config" ]; then
        args+=(--config "$config")
    else
        echo "start-engines: no configuration at $config; every service refuses every key" >&2
    fi
fi
database="${LINDORA_TERMS_DB:-run/terms.sqlite}"
if [[ " $* " != *" --database "* ]]; then
    if [ -f "$database" ]; then
        args+=(--database "$database")
    else
        echo "start-engines: no terminology at $database; texts come back unchanged" >&2
    fi
fi
if [[ " $* " != *" --tls-cert "* ]]; then
    tls=run/engines-tls
    if [ ! -f "$tls/cert.pem" ] || [ ! -f "$tls/key.pem" ]; then
        mkdir -p "$tls"
        (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -days 365 -subj /CN=127.0.0.1 \
            -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
            -keyout "$tls/key.pem" -out "$tls/cert.pem" 2>/dev/null)
        echo "start-engines: made the self-signed certificate $tls/cert.pem (set tls.ca_bundle to it)" >&2
    fi
    args+=(--tls-cert "$tls/cert.pem" --tls-key "$tls/key.pem")
fi
exec "$binary" "${args[@]}" "$@"
