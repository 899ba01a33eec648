#!/usr/bin/env bash
# Start-up time and idle memory of the app beside the WebKitGTK floor (bench/floor), in one run.
#   bench/startup.sh [RUNS]      (needs scripts/build; runs headless under Xvfb with a private bus)
# Start: milliseconds from launch to "App mounted successfully" (app) or load-finished (floor).
# Memory: PSS summed over the process and its WebKit children after 5 s idle.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
build="${QELT_BUILD_DIR:-$root/build}"
app="$build/qelt-desktop"
floor="$build/bench/webkit_floor"
[ -x "$app" ] && [ -x "$floor" ] || { echo "build first: scripts/build" >&2; exit 1; }

if [ -z "${QELT_BENCH_INNER:-}" ]; then
  QELT_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
fi

now_ms() { date +%s%3N; }

pss_tree_kib() {
  local pids=("$1") total=0 p
  while read -r p; do pids+=("$p"); done < <(pgrep -P "$1" || true)
  for p in "${pids[@]}"; do
    while read -r q; do pids+=("$q"); done < <(pgrep -P "$p" 2>/dev/null || true)
  done
  for p in $(printf '%s\n' "${pids[@]}" | sort -u); do
    v=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

# Milliseconds until a line of the command's output matches the regular expression `pattern`
# (6000 when none does). The output is read as it comes, without polling, so measuring costs the
# measured processes no CPU; the program is then asked to quit (SIGTERM) and waited for, so the next
# run does not start beside a dying one.
time_to() {
  local pattern=$1
  shift
  local start line elapsed=6000
  start=$(now_ms)
  coproc RUN { exec "$@" </dev/null 2>&1; }
  local pid=$RUN_PID out=${RUN[0]}
  while IFS= read -r -t 6 line <&"$out"; do
    if [[ $line =~ $pattern ]]; then
      elapsed=$(($(now_ms) - start))
      break
    fi
  done
  kill "$pid" 2>/dev/null || true
  # Read on until the program and its web processes are gone, so none blocks writing on its way out.
  while IFS= read -r line <&"$out"; do :; done 2>/dev/null
  wait "$pid" 2>/dev/null || true
  echo "$elapsed"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
app_times=() floor_times=()
for i in $(seq 1 "$runs"); do
  floor_times+=("$(time_to '^[0-9]' "$floor")")
  app_times+=("$(SPDLOG_LEVEL=debug time_to 'App mounted successfully' "$app" --data-dir "$data/app")")
done
floor_ms=$(printf '%s\n' "${floor_times[@]}" | median)
app_ms=$(printf '%s\n' "${app_times[@]}" | median)

"$floor" --stay 12 >/dev/null 2>&1 &
fpid=$!
"$app" --data-dir "$data/app" >/dev/null 2>&1 &
apid=$!
sleep 8
floor_pss=$(pss_tree_kib "$fpid")
app_pss=$(pss_tree_kib "$apid")
kill "$fpid" "$apid" 2>/dev/null || true
wait 2>/dev/null || true

echo "start to mounted (median of $runs): app ${app_ms} ms, floor ${floor_ms} ms, difference $((app_ms - floor_ms)) ms"
echo "idle PSS: app $((app_pss / 1024)) MiB, floor $((floor_pss / 1024)) MiB, difference $(((app_pss - floor_pss) / 1024)) MiB"
