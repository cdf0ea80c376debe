#!/usr/bin/env bash
# Screenshots of the real program in demo mode under Xvfb, into docs/screenshots/:
# on screens of 1280x800 and 1024x768, the IO page and the parameter page in
# Chinese and in English, BETAT-NET (13) in the light palette and EPSILON (20)
# in the dark one; the Trend page of EPSILON at 1280x800, light and dark.
# Needs xvfb-run, xdotool and ImageMagick.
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
  for screen in 1280x800 1024x768; do
    xvfb-run -a -s "-screen 0 ${screen}x24" "$0" --inner "$screen"
  done
  exit 0
fi
screen="$2"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# shoot NAME LANG MODEL SENSORS PAGE [PALETTE]
shoot() {
  local name="$1" lang="$2" model="$3" sensors="$4" page="$5" palette="${6:-}"
  local dir="$work/$name"
  mkdir -p "$dir"
  pushd "$dir" >/dev/null
  # The first start picks the language of the locale environment.
  LANG="$lang" LC_ALL= LC_MESSAGES= KVTIO_CONFIG_DIR="$dir" KVTIO_PALETTE="$palette" \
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
  elif [ "$page" = trend ]; then
    xdotool key --clearmodifiers ctrl+r    # automatic refresh
    xdotool key --clearmodifiers ctrl+4    # the Trend page, the focus in its time window
    xdotool key --clearmodifiers Up        # 1 min
    sleep 75                               # a chart of polls
  else
    xdotool key --clearmodifiers ctrl+r    # automatic refresh: the meters move
    sleep 2.5
  fi
  /usr/bin/import -window "$wid" "$out/$name.png"
  kill -TERM "$pid"
  wait "$pid" || { echo "screenshots: $name: kvtio ended with status $?" >&2; exit 1; }
  echo "screenshots: $out/$name.png"
}

zh=zh_CN.UTF-8
en=en_US.UTF-8
for lang in zh en; do
  locale=$zh; [ "$lang" = en ] && locale=$en
  for page in io params; do
    shoot "window-$screen-$page-$lang-light" "$locale" 13 V,V,-,- "$page"
    shoot "window-$screen-$page-$lang-dark" "$locale" 20 A,-,-,- "$page" dark
  done
done
# The Trend page at the larger screen only (each shot waits for a minute of polls).
if [ "$screen" = 1280x800 ]; then
  shoot "window-$screen-trend-en-light" "$en" 20 V,-,-,- trend
  shoot "window-$screen-trend-zh-dark" "$zh" 20 A,-,-,- trend dark
fi
