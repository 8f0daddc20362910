#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the main job on the demo case:
# the desktop program where there is a display, the headless runner where there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
demo=cases/demo/DEMO.omc
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -x build/release/src/app/ohmora ]]; then
  exec build/release/src/app/ohmora "$demo" "$@"
fi
exec build/release/src/app/ohmora-run "$demo" --summary "$@"
