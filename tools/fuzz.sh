#!/bin/sh
# Runs each fuzz target built in BUILD_DIR for FUZZ_TIME seconds, from its
# seed corpus (fuzz/corpus/NAME, never written to) and the inputs earlier
# runs found (BUILD_DIR/corpus/NAME), with its dictionary when there is one.
# A crash, leak, sanitizer report or hang (-timeout) stops the target with a
# non-zero exit and leaves the input in BUILD_DIR/artifacts.
#   sh tools/fuzz.sh build/fuzz 60 [name ...]
set -e
build=$1
time=$2
shift 2
names=$*
if [ -z "$names" ]; then
    for f in "$build"/fuzz_*; do
        [ -f "$f" ] && [ -x "$f" ] && names="$names ${f##*/fuzz_}"
    done
fi
mkdir -p "$build/artifacts"
status=0
for name in $names; do
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    dict=""
    [ -f "fuzz/dict/$name.dict" ] && dict="-dict=fuzz/dict/$name.dict"
    echo "== fuzz_$name for $time s"
    if ! "$build/fuzz_$name" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" $dict \
        "$corpus" "fuzz/corpus/$name" 2>"$build/fuzz_$name.log"; then
        tail -n 60 "$build/fuzz_$name.log"
        status=1
    fi
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$build/fuzz_$name.log" || true
done
exit $status
