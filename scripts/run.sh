#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the main job on the demo case:
# the desktop program where there is a display; elsewhere the headless runner, which simulates
# the demo's day with its script, prints every message the student would see and draws the
# oneline as it stands at the end to build/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
demo=cases/demo/DEMO.omc
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -x build/release/src/app/ohmora ]]; then
  exec build/release/src/app/ohmora "$demo" "$@"
fi
exec build/release/src/app/ohmora-run "$demo" --seed 1 --snapshot build/demo.png "$@"
