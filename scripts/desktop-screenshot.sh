#!/usr/bin/env bash
# Photographs the desktop program on the demo case a minute of simulated time into its run, on a
# virtual 1600 x 1000 display: opens the case, chooses Simulation Control > Start/Restart with the
# mouse, waits, and writes the screen to the file given (docs/images/desktop.png by default).
# Needs a release build and OHMORA_WITH_XVFB=1 scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/images/desktop.png}
program=build/release/src/app/ohmora
[[ -x $program ]] || { echo "build the release preset first: $program" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$1" cases/demo/DEMO.omc >/dev/null 2>&1 & pid=$!
  sleep 4                                # the case open and drawn
  xdotool mousemove 89 9 click 1         # the Simulation Control menu
  sleep 0.7
  xdotool mousemove 110 32 click 1       # Start/Restart
  sleep 1.4                              # at the demo speed-up of 60: a minute and a little
  import -window root "$2"
  kill "$pid"; wait "$pid" || true
' _ "$program" "$out"
echo "$out"
