#!/bin/sh
# Runs one fuzz target (or all) for a while, from the committed seeds plus the shared cases.
#   tools/fuzz/run.sh BUILD_DIR [TARGET] [SECONDS] [PROCESSES]
# New inputs and crash reproducers go under BUILD_DIR/fuzz-work/TARGET/, never into the tree.
set -eu
build=$1
only=${2:-all}
seconds=${3:-180}
procs=${4:-2}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
shared=${OHMORA_SHARED_DIR:-$repo/../shared}

seeds() {  # the read-only seed folders of a target
  case $1 in
    case_reader|case_load|case_check)
      echo "$here/corpus/case_reader $repo/cases/demo $repo/docs/examples/two-area"
      for f in "$shared"/cases/reference/case14.omc "$shared"/cases/reference/case30.omc \
               "$shared"/cases/reference/case57.omc "$shared"/cases/sim/case30-sim.omc; do
        [ -f "$f" ] && echo "$f"
      done ;;
    injected) echo "$here/corpus/script $repo/cases/demo/DEMO.scp" ;;
    display_file) echo "$here/corpus/display_file $repo/cases/controls/CONTROLS.omd" ;;
    layout) echo "$here/corpus/layout $repo/cases/demo/DEMO.layout" ;;
    *) echo "$here/corpus/$1" ;;
  esac
}

dict() {
  case $1 in
    case_reader|case_load|case_check) echo "$here/dict/case.dict" ;;
    script|injected) echo "$here/dict/script.dict" ;;
    layout) echo "$here/dict/layout.dict" ;;
    display_file) echo "$here/dict/display_file.dict" ;;
    *) echo "" ;;
  esac
}

run() {
  t=$1
  work=$build/fuzz-work/$t
  mkdir -p "$work/corpus" "$work/artifacts"
  # Single files are copied in: libFuzzer takes folders as corpora.
  extra=""
  for s in $(seeds "$t"); do
    if [ -d "$s" ]; then extra="$extra $s"; else cp "$s" "$work/corpus/"; fi
  done
  d=$(dict "$t")
  # shellcheck disable=SC2086
  "$build/fuzz/fuzz_$t" "$work/corpus" $extra ${d:+-dict=$d} -fork="$procs" \
    -ignore_crashes=1 -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -max_len=65536 -artifact_prefix="$work/artifacts/" >"$work/log.txt" 2>&1 || true
  echo "$t: $(grep -c 'Test unit written' "$work/log.txt" || true) reproducers written," \
       "$(ls "$work/artifacts" | wc -l) artifacts in $work/artifacts"
}

if [ "$only" = all ]; then
  for t in text_reader case_reader case_load script injected case_check layout display_file; do
    [ -x "$build/fuzz/fuzz_$t" ] && run "$t" &
  done
  wait
else
  run "$only"
fi
