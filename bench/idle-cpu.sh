#!/usr/bin/env bash
# CPU the app uses while nobody touches it: window visible at 1280 × 800, then minimised, then hidden.
#   bench/idle-cpu.sh [RUNS] [SECONDS]   (needs scripts/build; headless under Xvfb with a private bus;
#                                         defaults: 5 runs, 30 s per state)
# Each figure is the share of one core used by the host and its WebKit processes together, from the
# kernel's own accounting (/proc/<pid>/stat), so sampling costs the measured processes nothing.
# Minimised is what a window manager does to an iconified window (unmapped from outside); hidden is the
# window's own close button, which sends the window to the tray. QELT_BENCH_ENV adds environment
# settings for the app, for example QELT_BENCH_ENV="QELT_HARDWARE_ACCELERATION=always".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
seconds="${2:-30}"
build="${QELT_BUILD_DIR:-$root/build}"
app="$build/qelt-desktop"
[ -x "$app" ] || { echo "build first: scripts/build" >&2; exit 1; }

if [ -z "${QELT_BENCH_INNER:-}" ]; then
  QELT_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$@"
fi

hz=$(getconf CLK_TCK)

# The process and everything below it, one pid a line.
tree() {
  local queue=("$1") p
  while ((${#queue[@]})); do
    p=${queue[0]}
    queue=("${queue[@]:1}")
    echo "$p"
    while read -r q; do queue+=("$q"); done < <(pgrep -P "$p" || true)
  done
}

# User + system clock ticks of one process (0 once it is gone).
ticks() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  # Fields after the parenthesised name; utime and stime are fields 14 and 15 overall.
  read -r -a f <<<"${stat##*) }"
  echo $((f[11] + f[12]))
}

# Role of a process in the app's tree: host, web, network or other.
role() {
  case "$(cat "/proc/$1/comm" 2>/dev/null)" in
    WebKitWebProces*) echo web ;;
    WebKitNetworkPr*) echo network ;;
    *) [ "$1" = "$2" ] && echo host || echo other ;;
  esac
}

# Per-cent of one core used by the tree of $1 over the next `seconds`, as "total host web".
measure() {
  local pid=$1 p r
  declare -A before=() after=() by_role=()
  local pids
  pids=$(tree "$pid")
  for p in $pids; do before[$p]=$(ticks "$p"); done
  sleep "$seconds"
  for p in $pids; do after[$p]=$(ticks "$p"); done
  local total=0
  for p in $pids; do
    r=$(role "$p" "$pid")
    local used=$((after[$p] > before[$p] ? after[$p] - before[$p] : 0))
    by_role[$r]=$((${by_role[$r]:-0} + used))
    total=$((total + used))
  done
  pct() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * t / hz / s }'; }
  echo "$(pct "$total") $(pct "${by_role[host]:-0}") $(pct "${by_role[web]:-0}")"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
declare -a visible=() minimised=() hidden=() visible_host=() visible_web=()
for run in $(seq 1 "$runs"); do
  coproc APP { exec env ${QELT_BENCH_ENV:-} SPDLOG_LEVEL=debug "$app" --data-dir "$data/app" </dev/null 2>&1; }
  pid=$APP_PID
  out=${APP[0]}
  mounted=
  while IFS= read -r -t 20 line <&"$out"; do
    if [[ $line =~ "App mounted successfully" ]]; then mounted=1; break; fi
  done
  [ -n "$mounted" ] || { echo "the app did not mount within 20 s" >&2; kill "$pid"; exit 1; }
  # Keep reading its output so a chatty log never blocks it (a coprocess's own descriptor does not
  # reach a background job; a copy does).
  exec {log}<&"$out"
  cat <&"$log" >/dev/null &
  drain=$!
  window=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  sleep 5  # start-up work (first requests, the sky's first frames) settles

  read -r total host web < <(measure "$pid")
  visible+=("$total") visible_host+=("$host") visible_web+=("$web")

  xdotool windowunmap "$window"
  sleep 2
  read -r total _ _ < <(measure "$pid")
  minimised+=("$total")

  xdotool windowmap "$window"
  sleep 2
  # The window's own close button, top right of its title bar, sends it to the tray.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --sync $((X + WIDTH - 22)) $((Y + 16)) click 1
  sleep 2
  read -r total _ _ < <(measure "$pid")
  hidden+=("$total")

  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wait "$drain" 2>/dev/null || true
  exec {log}<&-
  echo "run $run: visible ${visible[-1]} % (host ${visible_host[-1]}, web ${visible_web[-1]}), minimised ${minimised[-1]} %, hidden ${hidden[-1]} %" >&2
done

m() { printf '%s\n' "$@" | median; }
echo "idle CPU, % of one core, host + WebKit processes, median of $runs runs of ${seconds} s:"
echo "  visible 1280x800: $(m "${visible[@]}") % (host $(m "${visible_host[@]}"), web $(m "${visible_web[@]}"))"
echo "  minimised: $(m "${minimised[@]}") %"
echo "  hidden (closed to the tray): $(m "${hidden[@]}") %"
