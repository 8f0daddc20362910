#!/usr/bin/env bash
# Takes the pictures of the student's guide (docs/desktop.md) again: the desktop program on the
# demo case on a virtual 1600 x 1000 display, driven with the mouse and keys as a student drives
# it, each picture written (whole or cut to the part the guide shows) into docs/images, or into
# the folder given. The positions are those of the demo's oneline filling that screen; after a
# change of the demo's layout or of the windows, run this and look at the pictures.
# Needs a release build and OHMORA_WITH_XVFB=1 scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/images}
program=build/release/src/app/ohmora
[[ -x $program ]] || { echo "build the release preset first: $program" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the demo: what the run writes (its output, a recording) stays out of the repository.
cp cases/demo/DEMO.omc cases/demo/DEMO.omd cases/demo/DEMO.scp "$work"
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  set -u
  program=$1 out=$2 work=$3
  shot() { import -window root "$work/$1.png"; }
  # shot NAME then cut NAME WxH+X+Y: the part of the screen the guide shows
  cut() { convert "$work/$1.png" -crop "$2" +repage "$out/guide-$1.png"; }
  whole() { cp "$work/$1.png" "$out/guide-$1.png"; }
  menu() { xdotool mousemove "$1" 9 click 1; sleep 0.5; xdotool mousemove "$2" "$3" click 1; sleep 0.8; }
  # The area display s place on the screen (its aqua client area): X Y W H.
  area() {
    import -window root "$work/where.png"
    convert "$work/where.png" -fill black +opaque "rgb(0,255,255)" -trim -format "%X %Y %w %h" info: |
      tr -d +
  }
  # Clicks the right button at a point of the area display given in its 0..100 world units.
  area_click() {
    read -r ax ay aw ah < <(area)
    xdotool mousemove $((ax + aw * $1 / 100)) $((ay + ah * (100 - $2) / 100 + ${3:-0})) click 3
  }
  "$program" "$work/DEMO.omc" --seed 1 >/dev/null 2>&1 & pid=$!
  sleep 4                                          # the case open and drawn
  shot open; whole open
  # The context menu of the generator METRO (its machine, clear of its switch box).
  xdotool mousemove 864 199 click 3; sleep 0.8
  shot context-menu; cut context-menu 330x300+820+170
  xdotool key Escape; sleep 0.3
  # The tooltip of the line WESTHUB - PINECRST.
  xdotool mousemove 130 540; sleep 0.3; xdotool mousemove 131 541; sleep 1.6
  shot tooltip; cut tooltip 640x110+40+500
  xdotool mousemove 700 980; sleep 0.5
  # The generator dialog: a double click on METRO, then the first item of the menu that comes
  # up at the generator s point.
  shot before-generator-dialog
  xdotool mousemove 864 199 click --repeat 2 --delay 80 1; sleep 0.8
  xdotool mousemove 947 258 click 1; sleep 1
  shot generator-dialog
  xdotool key Escape; sleep 0.5
  # Zoomed in on CENTRAL with Ctrl and the wheel, then back to the whole display (Ctrl+0).
  xdotool mousemove 720 470 keydown ctrl click 4 click 4 click 4 keyup ctrl; sleep 1
  shot zoomed; whole zoomed
  xdotool key ctrl+0; sleep 0.5
  # Simulation Control > Start/Restart; the script opens its charts at once.
  menu 89 110 32
  sleep 3
  shot running; whole running
  # The ACE chart s context menu.
  xdotool mousemove 1200 200 click 3; sleep 0.8
  shot chart-menu; cut chart-menu 560x330+940+120
  xdotool key Escape; sleep 0.3
  # Paused (F6): the status line and the clock say so. Paused, the trade below is drawn still.
  xdotool key F6; sleep 1
  shot paused; cut paused 1600x70+0+930
  # Options > Area Transactions/Information (the charts hold the right half: it opens on the
  # left); West sells a block to Central: a right click on West s sell line, one on Central s
  # buy line, and the transaction dialog comes up.
  menu 170 250 51
  sleep 1
  read -r ax ay aw ah < <(area)
  shot area-display; cut area-display "${aw}x${ah}+${ax}+${ay}"
  # The boxes are centred where the case s layout block puts them (West at 20, 70; Central at
  # 50, 30); a box s middle line is its sell line, the one below it its buy line.
  # (The first click on the new window only gives it the pointer.)
  area_click 20 70; sleep 0.5; area_click 20 70; sleep 0.8
  shot before-trade-dialog; cut before-trade-dialog "${aw}x${ah}+${ax}+${ay}"
  mv "$out/guide-before-trade-dialog.png" "$out/guide-area-seller.png"
  area_click 50 30 13; sleep 2
  shot trade-dialog
  xdotool key Escape; sleep 0.3
  xdotool key F6; sleep 0.5
  kill "$pid"; wait "$pid" || true
' _ "$program" "$out" "$work"
# The dialogs stand where the window system put them: cut around what differs from the screen
# before they came up.
for name in generator-dialog trade-dialog; do
  [[ -f $work/$name.png && -f $work/before-$name.png ]] || continue
  box=$(convert "$work/before-$name.png" "$work/$name.png" -compose difference -composite \
          -threshold 10% -trim -format "%wx%h%X%Y" info: 2>/dev/null || true)
  if [[ -n $box && $box != 0x0* ]]; then convert "$work/$name.png" -crop "$box" +repage "$out/guide-$name.png"; fi
done
ls "$out"/guide-*.png
