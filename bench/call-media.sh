#!/usr/bin/env bash
# What a 2-person audio call costs the host: two copies of the host (mock windows, real call media
# helper) join one room on a private LiveKit server and each reports its own CPU and memory.
#   bench/call-media.sh [SECONDS]
# Audio: a test tone and a silent sink by default; BENCH_PULSE=1 runs a private PulseAudio and
# captures a tone played into a null sink "mic" and plays to a null sink "spk", as on a desktop.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QELT_BUILD_DIR:-$root/build}"
seconds="${1:-20}"
bench="$build/bench/call_media_bench"
livekit="$build/tools/livekit/livekit-server"
helper="$build/tools/qelt-media/qelt-media"
for need in "$bench" "$livekit" "$helper"; do
  [ -x "$need" ] || { echo "call-media: $need is missing (run scripts/setup and scripts/build)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/qelt-call-bench-XXXXXX)"
chmod 700 "$work"
pids=()
cleanup() {
  # Last started first: the tone loop and its player before the sound server.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pkill -P "${pids[i]}" 2>/dev/null || true
    kill "${pids[i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM if sys.argv[1]=="u" else socket.SOCK_STREAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' "$1"
}
port="$(free_port t)"
udp="$(free_port u)"
key="bench_$(head -c6 /dev/urandom | od -An -tx1 | tr -d ' \n')"
secret="$(head -c32 /dev/urandom | base64 | tr -d '/+=\n')"
# The secret stays in a file only this user reads.
cat >"$work/livekit.yaml" <<YAML
port: $port
bind_addresses: ["127.0.0.1"]
rtc: {tcp_port: 0, udp_port: $udp, use_external_ip: false, enable_loopback_candidate: true, node_ip: 127.0.0.1, ips: {includes: ["127.0.0.1/32"]}}
keys: {$key: $secret}
room: {auto_create: true, empty_timeout: 30}
logging: {level: warn}
YAML
chmod 600 "$work/livekit.yaml"
nice "$livekit" --config "$work/livekit.yaml" 2>"$work/livekit.log" &
pids+=($!)
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.2; done

token() {
  LIVEKIT_API_KEY="$key" LIVEKIT_API_SECRET="$secret" node --input-type=module -e "
    import { createRequire } from 'node:module';
    const { AccessToken } = createRequire('$root/dev-platform/package.json')('livekit-server-sdk');
    const at = new AccessToken(process.env.LIVEKIT_API_KEY, process.env.LIVEKIT_API_SECRET, { identity: '$1', ttl: '10m' });
    at.addGrant({ roomJoin: true, room: 'bench', canPublish: true, canSubscribe: true });
    process.stdout.write(await at.toJwt());"
}

export QELT_MEDIA_SIDECAR="$helper"
if [ "${BENCH_PULSE:-0}" = 1 ]; then
  runtime="$work/pulse"
  mkdir -m700 "$runtime"
  HOME="$runtime" XDG_RUNTIME_DIR="$runtime" PULSE_RUNTIME_PATH="$runtime" nice pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --log-target=stderr --log-level=error \
    -L "module-native-protocol-unix socket=$runtime/native auth-anonymous=1" \
    -L "module-null-sink sink_name=spk" -L "module-null-sink sink_name=mic" 2>"$work/pulse.log" &
  pids+=($!)
  export PULSE_SERVER="unix:$runtime/native" PULSE_SOURCE=mic.monitor PULSE_SINK=spk
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  python3 -c "
import math, struct, wave
w = wave.open('$work/tone.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b''.join(struct.pack('<h', int(9000 * math.sin(2 * math.pi * 440 * i / 48000))) for i in range(48000 * 10)))"
  # A microphone that hears a tone the whole time.
  (while true; do paplay -d mic "$work/tone.wav"; done) &
  pids+=($!)
  unset QELT_CALL_AUDIO_SRC QELT_CALL_AUDIO_SINK
else
  export QELT_CALL_AUDIO_SRC="audiotestsrc is-live=true" QELT_CALL_AUDIO_SINK="fakesink sync=true"
fi

for who in ann bob; do
  nice "$bench" "ws://127.0.0.1:$port" "$(token "$who")" "$seconds" >"$work/$who.txt" 2>"$work/$who.log" &
  pids+=($!)
  sleep 1
done
status=0
wait "${pids[-1]}" || status=$?
wait "${pids[-2]}" || status=$?
for who in ann bob; do
  echo "$who: $(cat "$work/$who.txt")"
  [ -s "$work/$who.txt" ] || tail -n 5 "$work/$who.log"
done
exit "$status"
