#!/usr/bin/env bash
# The MQTT export at 100 Hz into a local mosquitto: messages published and received.
#
#   bench/mqtt_rate.sh [build-dir] [--seconds S] [--rate HZ] [--qos 0|1]   (defaults: build, 60 s)
#
# Starts a broker of its own on a free loopback port, in a folder of its own that it removes on
# any exit, and runs build/bin/mqtt_rate against it. It measures and reports.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build="$1"; shift; fi
program="$build/bin/mqtt_rate"
[ -x "$program" ] || { echo "mqtt_rate: no $program (build the mqtt_rate target first)" >&2; exit 2; }
PATH="$PATH:/usr/sbin:/usr/local/sbin" # the broker is in /usr/sbin, outside an ordinary user's PATH
command -v mosquitto >/dev/null || { echo "mqtt_rate: no mosquitto (tools/deps.sh installs it)" >&2; exit 2; }

dir="$(mktemp -d "${TMPDIR:-/tmp}/kx-mqtt-bench.XXXXXX")"
broker=""
cleanup() { [ -n "$broker" ] && kill "$broker" 2>/dev/null && wait "$broker" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser root\n' "$port" >"$dir/mosquitto.conf"
mosquitto -c "$dir/mosquitto.conf" >"$dir/broker.log" 2>&1 &
broker=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done
"$program" --port "$port" "$@"
