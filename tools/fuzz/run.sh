#!/bin/sh
# Runs one fuzz target (or all) for a while, from the committed seeds plus the shared cases.
#   tools/fuzz/run.sh BUILD_DIR [TARGET|all] [SECONDS] [PROCESSES] [AT_ONCE]
# With "all", at most AT_ONCE targets (default 4) run at a time, each with PROCESSES workers.
# New inputs and crash reproducers go under BUILD_DIR/fuzz-work/TARGET/, never into the tree.
# Each target ends with one line: its executions, its time and the artifacts it left; the exit
# status is 1 when any target left one.
set -eu
build=$1
only=${2:-all}
seconds=${3:-180}
procs=${4:-2}
atOnce=${5:-4}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
shared=${OHMORA_SHARED_DIR:-$repo/../shared}
targets="text_reader case_reader case_load script injected case_check matpower_reader raw_reader
         case_build layout display_file class_message"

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
    matpower_reader)
      for f in "$shared"/cases/matpower/case9.m "$shared"/cases/matpower/case14.m \
               "$shared"/cases/matpower/case30.m "$shared"/cases/matpower/case24_ieee_rts.m; do
        [ -f "$f" ] && echo "$f"
      done ;;
    raw_reader)
      for f in "$shared"/cases/matpower/*.raw; do [ -f "$f" ] && echo "$f"; done ;;
    case_build)
      # The shared sources small enough to be mutated whole, and the inputs that found faults.
      echo "$here/regressions/case_build"
      for f in "$shared"/cases/matpower/*.m "$shared"/cases/matpower/*.raw; do
        [ -f "$f" ] && [ "$(wc -c <"$f")" -le 65536 ] && echo "$f"
      done ;;
    *) echo "$here/corpus/$1" ;;
  esac
}

dict() {
  case $1 in
    case_reader|case_load|case_check) echo "$here/dict/case.dict" ;;
    script|injected) echo "$here/dict/script.dict" ;;
    layout) echo "$here/dict/layout.dict" ;;
    display_file) echo "$here/dict/display_file.dict" ;;
    matpower_reader) echo "$here/dict/matpower.dict" ;;
    raw_reader) echo "$here/dict/raw.dict" ;;
    case_build) echo "$here/dict/case_build.dict" ;;
    class_message) echo "$here/dict/class_message.dict" ;;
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
  # The last status line of the fork mode: "#EXECUTIONS: cov: ... time: SECONDSs job: ...".
  execs=$(grep -E '^#[0-9]+:' "$work/log.txt" | tail -n 1 | sed -E 's/^#([0-9]+):.*/\1/')
  time=$(grep -E 'INFO: exiting: .* time: ' "$work/log.txt" | tail -n 1 |
         sed -E 's/.* time: ([0-9]+)s.*/\1/')
  artifacts=$(ls "$work/artifacts" | wc -l)
  echo "$t: ${execs:-0} executions in ${time:-?} s, $artifacts artifacts in $work/artifacts"
  [ "$artifacts" -eq 0 ]
}

if [ "$only" = all ]; then
  status=0
  # shellcheck disable=SC2086
  printf '%s\n' $targets | while read -r t; do
    [ -x "$build/fuzz/fuzz_$t" ] && echo "$t"
  done | xargs -P "$atOnce" -I '{}' "$0" "$build" '{}' "$seconds" "$procs" || status=1
  exit $status
fi
run "$only"
