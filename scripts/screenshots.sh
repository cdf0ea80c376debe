#!/usr/bin/env bash
# Screenshots of the real program in demo mode under Xvfb, into docs/screenshots/:
# the IO page and the parameter page of BETAT-NET (13) and EPSILON (20), and the
# EPSILON IO page with a dark palette. Needs xvfb-run, xdotool and ImageMagick.
#
#   scripts/screenshots.sh            (build first: scripts/build.sh)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KVTIO_BUILD_DIR:-$root/build}"
out="$root/docs/screenshots"

if [ "${1:-}" != "--inner" ]; then
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
  [ -x /usr/bin/import ] || { echo "screenshots: ImageMagick's /usr/bin/import is missing" >&2; exit 1; }
  [ -x "$build/bin/kvtio" ] || { echo "screenshots: build first ($build/bin/kvtio is missing)" >&2; exit 1; }
  mkdir -p "$out"
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --inner
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# shoot NAME MODEL SENSORS PAGE [PALETTE]
shoot() {
  local name="$1" model="$2" sensors="$3" page="$4" palette="${5:-}"
  local dir="$work/$name"
  mkdir -p "$dir"
  pushd "$dir" >/dev/null
  KVTIO_CONFIG_DIR="$dir" KVTIO_PALETTE="$palette" \
    "$build/bin/kvtio" --demo --model "$model" --sensors "$sensors" >"$dir/out" 2>"$dir/err" &
  local pid=$!
  popd >/dev/null
  # The program prints its demo line once the window is up and the port open.
  for _ in $(seq 1 200); do grep -q '^kvtio demo:' "$dir/out" 2>/dev/null && break; sleep 0.05; done
  grep -q '^kvtio demo:' "$dir/out" || { echo "screenshots: $name did not start" >&2; cat "$dir/err" >&2; kill "$pid"; exit 1; }
  local wid; wid="$(xdotool search --sync --onlyvisible --pid "$pid" --name 'KVT-' | head -1)"
  xdotool windowfocus --sync "$wid"
  xdotool key --clearmodifiers F5          # read everything
  sleep 4                                  # the read-all of the simulated module
  if [ "$page" = params ]; then
    xdotool key --clearmodifiers ctrl+2    # the parameter page
    sleep 0.5
  else
    xdotool key --clearmodifiers ctrl+r    # automatic refresh: the meters move
    sleep 2.5
  fi
  /usr/bin/import -window "$wid" "$out/$name.png"
  kill -TERM "$pid"
  wait "$pid" || { echo "screenshots: $name: kvtio ended with status $?" >&2; exit 1; }
  echo "screenshots: $out/$name.png"
}

shoot model13-io     13 V,V,-,- io
shoot model13-params 13 V,V,-,- params
shoot model20-io     20 A,-,-,- io
shoot model20-params 20 A,-,-,- params
shoot model20-io-dark 20 V,-,-,- io dark
