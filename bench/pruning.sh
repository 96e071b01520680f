#!/usr/bin/env bash
# korvatel mesh with and without pruning (--no-prune), on one job and on
# four, at the resolutions given: the grid samples, the evaluations placing
# vertices, the time the summary line gives (mesh s), the command's wall
# time (loading and compiling the model included) and the peak memory of
# each run, as a markdown table, the load average beside each row. The peak memory is the largest
# sum, over the run's processes, of their proportional set size (shared
# memory counted once), sampled every 50 ms, and the largest resident set
# of one process (GNU time's). Runs that would take longer than --skip-over
# seconds by the estimate of the 512^3 run (eight times it) are left out
# and marked.
#
#   bash bench/pruning.sh [RESOLUTION...]        (default: 256 512 1024)
#   KORVATEL=build/korvatel SKIP_OVER=900 bash bench/pruning.sh 256 512
#   MESHER=dual bash bench/pruning.sh 256          (default: the tetrahedral mesher)
#   bash bench/pruning.sh --sphere 2048          (the unit sphere alone, pruned, four jobs)
#   SUBJECTS=skeletons bash bench/pruning.sh 256 512  (the gallery's skeletons and spline volumes instead)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${KORVATEL:-build/korvatel}
skip_over=${SKIP_OVER:-900}
mesher=${MESHER:-tetra}  # the mesher whose runs are measured
out=$(mktemp -d "${TMPDIR:-/tmp}/korvatel-pruning.XXXXXX")
trap 'rm -rf "$out"' EXIT

# name, model file, body, bounds
subjects=(
  "m1_sphere bench/models/m1_sphere.txt sphere -1.2,-1.2,-1.2,1.2,1.2,1.2"
  "m2_spheres64 bench/models/m2_spheres64.txt spheres64 -1.1,-1.1,-1.1,1.1,1.1,1.1"
  "m2_spheres64_loop bench/models/m2_spheres64_loop.txt spheres64loop -1.1,-1.1,-1.1,1.1,1.1,1.1"
  "m4_twisted bench/models/m4_twisted.txt twisted -1.5,-1.5,-1.5,1.5,1.5,1.5"
  "solids.kv_bracket examples/solids.kv bracket -1.7,-1.2,-0.35,1.7,1.2,0.95"
)
if [ "${SUBJECTS:-}" = skeletons ]; then
  subjects=()
  while read -r file body _ bounds _; do
    subjects+=("${file}_$body examples/$file $body $bounds")
  done < <(grep -E '^(skeletons|volumes)\.kv ' examples/gallery.txt)
fi
declare -A last_time
resolutions=(256 512 1024)
if [ "${1:-}" = "--sphere" ]; then
  subjects=("${subjects[0]}")
  resolutions=("${2:-2048}")
  only_pruned_four=1
else
  only_pruned_four=0
  [ $# -gt 0 ] && resolutions=("$@")
fi

# The process tree of a pid, itself first.
tree() { echo "$1"; for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree "$c"; done; }

# run NAME ARGS...: prints "seconds evaluations samples placing pss_mb rss_mb".
run() {
  local log=$out/log
  /usr/bin/time -f "maxrss %M wall %e" "$tool" mesh "$@" --mesher "$mesher" --json -o "$out/mesh.stl" 2> "$log" &
  local root=$! peak=0
  while kill -0 $root 2>/dev/null; do
    local pss=0
    for p in $(tree $root); do
      pss=$((pss + $(awk '/^Pss:/{print $2; exit}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)))
    done
    [ $pss -gt $peak ] && peak=$pss
    sleep 0.05
  done
  wait $root || { cat "$log" >&2; return 1; }
  local seconds evaluations samples placing rss full wall
  # The run's summary, read from its JSON object.
  read -r seconds evaluations samples placing full < <(grep '^{' "$log" | python3 -c '
import json, sys
s = json.load(sys.stdin)
print("%.2f" % s["seconds"], s["evaluations"], s["samples"], s["placing"], s["full_grid"])')
  rss=$(sed -nE 's/^maxrss ([0-9]+) .*/\1/p' "$log")
  wall=$(sed -nE 's/^maxrss [0-9]+ wall ([0-9.]+)/\1/p' "$log")
  echo "$seconds $evaluations $samples $placing $((peak / 1024)) $((rss / 1024)) $full $wall"
}

echo "| model | grid | pruning | jobs | grid samples | of the full grid | placing vertices | mesh s | wall s | peak PSS MB | largest RSS MB | load |"
echo "|:--|--:|:--|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
for subject in "${subjects[@]}"; do
  read -r name file body bounds <<<"$subject"
  for r in "${resolutions[@]}"; do
    for prune in yes no; do
      [ $only_pruned_four = 1 ] && [ $prune = no ] && continue
      for jobs in 1 4; do
        [ $only_pruned_four = 1 ] && [ $jobs = 1 ] && continue
        flags=(-j "$jobs")
        [ $prune = no ] && flags+=(--no-prune)
        key="$name-$prune-$jobs"
        # A run estimated beyond the limit from the one at half the resolution.
        estimate=$(awk -v t="${last_time[$key]:-0}" 'BEGIN { printf "%d", 8 * t }')
        if [ "$estimate" -gt "$skip_over" ]; then
          echo "| $name | ${r}^3 | $prune | $jobs | | | | not run: about $estimate s (8 times ${r}/2) | | | | |"
          continue
        fi
        load=$(cut -d' ' -f1 /proc/loadavg)
        read -r seconds evaluations samples placing pss rss full wall < <(run "$file" "$body" -b "$bounds" -r "$r" "${flags[@]}")
        last_time[$key]=$seconds
        ratio=$(awk -v s="$samples" -v f="$full" 'BEGIN { printf "%.1fx fewer", f / s }')
        [ $prune = no ] && ratio="all"
        echo "| $name | ${r}^3 | $prune | $jobs | $samples | $ratio | $placing | $seconds | $wall | $pss | $rss | $load |"
      done
    done
  done
done
