#!/usr/bin/env bash
# Idle cost of the desktop program: a demo module read with automatic refresh
# at its default interval, CPU time of the kvtio process over a measured span.
#
#   bench/idle/run.sh [SECONDS] [MODEL] [PAGE] [INTERVAL_MS]
#       (defaults: 60 s, model 13, the IO page, the stored interval: 1000 ms)
#
# PAGE "trend" shows the Trend page while the refresh runs; an INTERVAL_MS
# such as 50 makes the refresh as fast as the line lets it poll.
#
# Runs the real program under Xvfb (the window is drawn as on a desktop),
# switches the refresh on with its shortcut (Ctrl+R) after a first read (F5),
# and reads utime+stime of kvtio and of the simulator from /proc before and
# after the span. Target: kvtio under 2 % of one core.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${KVTIO_BUILD_DIR:-$root/build}"
span="${1:-60}"
model="${2:-13}"
page="${3:-io}"
interval="${4:-}"

if [ "${KVTIO_IDLE_INNER:-}" != 1 ]; then
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "idle: $tool is missing" >&2; exit 1; }
  done
  KVTIO_IDLE_INNER=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$span" "$model" "$page" "$interval"
fi

work="$(mktemp -d)"
pid=""
# kvtio saves its settings and layout into $work as it closes: ask it to close,
# wait until it has exited (killing it only if it hangs), then remove the folder.
finish() {
  if [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; then
    ( sleep 30 & s=$!; trap 'kill "$s" 2>/dev/null; exit 0' TERM; wait "$s"; kill -KILL "$pid" 2>/dev/null ) &
    local watchdog=$!
    wait "$pid" 2>/dev/null || true
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
pushd "$work" >/dev/null
# The refresh interval as the window stores it.
[ -z "$interval" ] || printf '[Main]\nVersion=2\n[tmrRefresh]\nInterval=%s\n' "$interval" >"$work/KvtIO"
KVTIO_CONFIG_DIR="$work" "$build/bin/kvtio" --demo --model "$model" >"$work/out" 2>"$work/err" &
pid=$!
popd >/dev/null
for _ in $(seq 1 200); do grep -q '^kvtio demo:' "$work/out" 2>/dev/null && break; sleep 0.05; done
grep -q '^kvtio demo:' "$work/out" || { echo "idle: kvtio did not start" >&2; cat "$work/err" >&2; exit 1; }
sim="$(pgrep -P "$pid" kvtio-sim | head -1)"
wid="$(xdotool search --sync --onlyvisible --pid "$pid" --name 'KVT-' | head -1)"
xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers F5
sleep 4
xdotool key --clearmodifiers ctrl+r
[ "$page" != trend ] || xdotool key --clearmodifiers ctrl+4
sleep 3   # settle into the refresh rhythm

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz="$(getconf CLK_TCK)"
k0="$(ticks "$pid")"; s0="$(ticks "$sim")"; t0="$(date +%s.%N)"
sleep "$span"
k1="$(ticks "$pid")"; s1="$(ticks "$sim")"; t1="$(date +%s.%N)"
awk -v k="$((k1 - k0))" -v s="$((s1 - s0))" -v hz="$hz" -v a="$t0" -v b="$t1" -v page="$page" -v iv="${interval:-stored}" 'BEGIN {
  wall = b - a
  printf "span %.1f s, automatic refresh interval %s ms, %s page shown\n", wall, iv, page
  printf "kvtio      %.2f %% of one core (%.2f s CPU)\n", 100 * k / hz / wall, k / hz
  printf "kvtio-sim  %.2f %% of one core (%.2f s CPU)\n", 100 * s / hz / wall, s / hz
}'
lines="$(grep -c . "$work/err" || true)"
[ "$lines" -eq 0 ] || { echo "kvtio stderr:"; head -5 "$work/err"; }
