#!/usr/bin/env bash
# Measures meshing split over processes: the 64-sphere union of the
# benchmark suite at RESOLUTION^3 with 1, 2, 4 and 8 MPI ranks (one job
# each, one worker per rank) and with 8 tiles through GNU parallel and a
# merge. Reports wall time, evaluations per second, the merge's share of
# the one-rank run and the speed-up of 8 ranks, and checks that every
# output is the same bytes. A benchmark, not a test: it takes minutes,
# and the figures mean most on a quiet machine (the load average is shown
# before each run).
#   bash bench/cluster.sh [RESOLUTION] [RANKS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
resolution=${1:-512}
shift || true
ranks=("$@")
[ ${#ranks[@]} -gt 0 ] || ranks=(1 2 4 8)
model=bench/models/m2_spheres64.txt
object=spheres64
bounds=-1.1,-1.1,-1.1,1.1,1.1,1.1
tiles=8
work=$(mktemp -d "${BENCH_DIR:-/tmp}/korvatel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
mesh=("$model" "$object" -b "$bounds" -r "$resolution" -j 1)

now() { date +%s.%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
# The number before " evaluations" in korvatel-mpi's summary line.
evaluations() { sed -n 's/.* \([0-9][0-9]*\) evaluations.*/\1/p' <<<"$1" | tail -1; }

echo "processors: $(nproc); grid ${resolution}^3; model $model $object; outputs in $work"
printf '%-22s %10s %14s %16s %8s %s\n' run "wall s" evaluations "per second" load note
one_rank=""
for p in "${ranks[@]}"; do
  before=$(load)
  start=$(now)
  line=$(mpirun --oversubscribe -np "$p" "$build/korvatel-mpi" mesh "${mesh[@]}" -o "$work/mpi$p.stl" 2>&1 | tail -1)
  wall=$(awk "BEGIN{print $(now) - $start}")
  e=$(evaluations "$line")
  gather=$(sed -n 's/.*gathering and writing \([0-9.]*\) s.*/\1/p' <<<"$line")
  [ -n "$one_rank" ] || one_rank=$wall
  [ "$p" != 1 ] || one_rank=$wall
  printf '%-22s %10.2f %14d %16.0f %8s %s\n' "mpi $p rank(s)" "$wall" "$e" "$(awk "BEGIN{print $e / $wall}")" \
    "$before" "gathering and writing ${gather} s; speed-up $(awk "BEGIN{printf \"%.2f\", $one_rank / $wall}")"
done

before=$(load)
start=$(now)
mkdir -p "$work/tiles"
parallel -j "$tiles" --halt now,fail=1 -q "$build/korvatel" mesh "${mesh[@]}" --tile "{}/$tiles" -q \
  -o "$work/tiles/tile{}.kvtile" ::: $(seq "$tiles")
tiled=$(now)
line=$("$build/korvatel" merge "$work"/tiles/tile*.kvtile --json -o "$work/parallel.stl" 2>&1 | grep '^{')
merged=$(now)
e=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["evaluations"])' "$line")
wall=$(awk "BEGIN{print $merged - $start}")
merge=$(awk "BEGIN{print $merged - $tiled}")
printf '%-22s %10.2f %14d %16.0f %8s %s\n' "parallel $tiles tiles" "$wall" "$e" "$(awk "BEGIN{print $e / $wall}")" \
  "$before" "tiles $(awk "BEGIN{printf \"%.2f\", $tiled - $start}") s, merge $(awk "BEGIN{printf \"%.2f\", $merge}") s"
echo "tile files: $(du -sh "$work/tiles" | cut -f1); mesh: $(du -h "$work/parallel.stl" | cut -f1)"

first="$work/mpi${ranks[0]}.stl"
for f in "$work"/mpi*.stl "$work/parallel.stl"; do
  cmp -s "$first" "$f" || { echo "DIFFERENT OUTPUT: $f"; exit 1; }
done
echo "every output is the same bytes"
if [ "${ranks[0]}" = 1 ]; then
  share=$(awk "BEGIN{printf \"%.2f\", 100 * $merge / $one_rank}")
  echo "merge: $share% of the one-rank run (target: under 5%)"
fi
