#!/usr/bin/env bash
# Takes the README's screenshots (docs/*.png) under Xvfb with the release build: level 1 fresh,
# paying a pad, harvesting, stocking, a queue at the counter and the built shop, on a 9:16 and a
# 9:19.5 phone and in landscape. The built shop is what the autoplayer has bought after 2,400
# game seconds headless. Shots are taken in real time, a few at once.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/plankshop
[ -x "$bin" ] || { echo "build the release preset first (see the README)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --headless --bot --seconds 2400 --seed 3 --data "$work/built" > /dev/null

shot() {  # name size seconds [built] [options...]
  local name=$1 size=$2 secs=$3
  shift 3
  mkdir -p "$work/$name"
  if [ "${1:-}" = built ]; then
    cp "$work/built/prefs.sqlite" "$work/$name/"
    shift
  fi
  xvfb-run -a -s "-screen 0 1280x1280x24" "$bin" --window "$size" --seconds "$secs" --data "$work/$name" \
    --screenshot "docs/$name.png" "$@" > "$work/$name.log" 2>&1 || { cat "$work/$name.log" >&2; return 1; }
}

shot level1-start 540x960 7 &
shot level1-pay 540x960 6 --bot &
shot level1-play 540x960 26 --bot &
wait
shot selling-loop 540x960 50 --bot &
shot level1-queue 540x960 45 built --bot &
shot level1-built 540x960 4 built &
wait
shot level1-start-tall 540x1170 7 &
shot level1-queue-tall 540x1170 45 built --bot &
shot level1-built-tall 540x1170 4 built &
wait
shot level1-landscape 960x540 6 built
echo "docs/: $(ls docs/*.png | wc -l) screenshots"
