#!/usr/bin/env bash
# Measures how mesh sampling scales: J = min(4, processors) jobs against
# one job, on a model of the gallery, best of five runs each. A benchmark,
# not a test: run it on a quiet machine.
#   bash bench/scaling.sh [RESOLUTION] [FILE OBJECT BOUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
korvatel=${KORVATEL:-build/korvatel}
resolution=${1:-128}
file=${2:-examples/skeletons.kv}
object=${3:-frame}
bounds=${4:--1.4,-1.4,-1.4,1.4,1.4,1.4}
processors=$(nproc)
jobs=$(( processors < 4 ? processors : 4 ))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Sampling seconds of one run with $1 jobs.
sample() {
  line=$("$korvatel" mesh "$file" "$object" -b "$bounds" -r "$resolution" -j "$1" --json -o "$out/m.stl" 2>&1 |
    grep '^{')
  python3 -c 'import json, sys; print(json.loads(sys.argv[1])["sampling_seconds"])' "$line"
}
# Runs alternate between 1 and J jobs, so that a change in the machine's
# load hits both alike; the best of each is kept.
one=""
many=""
for run in 1 2 3 4 5; do
  t=$(sample 1)
  if [ -z "$one" ] || awk "BEGIN{exit !($t < $one)}"; then one=$t; fi
  t=$(sample "$jobs")
  if [ -z "$many" ] || awk "BEGIN{exit !($t < $many)}"; then many=$t; fi
done
speedup=$(awk "BEGIN{printf \"%.2f\", $one / $many}")
goal=$(awk "BEGIN{printf \"%.2f\", 0.75 * $jobs}")
echo "processors: $processors; model: $file $object at resolution $resolution"
echo "sampling with 1 job: $one s; with $jobs jobs: $many s; speed-up $speedup (goal: at least $goal)"
awk "BEGIN{exit !($speedup >= $goal)}" && echo "scaling: met" || echo "scaling: NOT met"
