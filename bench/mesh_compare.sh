#!/usr/bin/env bash
# The meshers side by side (bench/README.md, "Meshers"): each model at each
# resolution meshed with --mesher tetra and --mesher dual, measured by
# korvatel_mesh_measure (triangles, shape, distances, volume, manifold),
# and timed with one and four jobs (the best of RUNS runs, 3 unless set;
# the meshers of a model run one after the other, so that a change in the
# machine's load hits both alike). BEFORE=path/to/an/older/korvatel adds
# its dual mesher to each model's runs (named dual-before), so that a
# change is measured side by side in one run. Each line also gives the peak
# memory of the four-job run (MB). A benchmark, not a test: run it on a
# quiet machine.
#   bash bench/mesh_compare.sh [RESOLUTIONS...]      (default: 64 128 256)
set -euo pipefail
cd "$(dirname "$0")/.."
korvatel=${KORVATEL:-build/korvatel}
measure=${MEASURE:-build/bench/korvatel_mesh_measure}
resolutions=("$@")
[ ${#resolutions[@]} -gt 0 ] || resolutions=(64 128 256)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

runs=${RUNS:-3}
before=${BEFORE:-}

# Wall seconds of the best of $runs runs of $program "$@".
best_time() {
  local best=""
  for run in $(seq "$runs"); do
    local start end t
    start=$(date +%s.%N)
    if ! "$program" "$@" -q -o "$out/t.ply" 2>"$out/err"; then
      echo "korvatel $* failed:" >&2
      cat "$out/err" >&2
      exit 1
    fi
    end=$(date +%s.%N)
    t=$(awk "BEGIN{printf \"%.3f\", $end - $start}")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

while read -r model object solid bounds; do
  for r in "${resolutions[@]}"; do
    cell=$(awk -v b="$bounds" -v r="$r" 'BEGIN{split(b, v, ","); s = 0; for (i = 1; i <= 3; i++) if (v[i + 3] - v[i] > s) s = v[i + 3] - v[i]; printf "%.17g", s / r}')
    for mesher in tetra dual ${before:+dual-before}; do
      program=$korvatel
      [ "$mesher" != dual-before ] || program=$before
      args=(mesh "bench/models/$model" "$object" -b "$bounds" -r "$r" --mesher "${mesher%-before}")
      /usr/bin/time -f "%M" -o "$out/peak" "$program" "${args[@]}" -j 4 -q -o "$out/$mesher.ply" 2>/dev/null
      peak=$(tail -1 "$out/peak")
      one=$(best_time "${args[@]}" -j 1)
      four=$(best_time "${args[@]}" -j 4)
      echo "$object r=$r $mesher $("$measure" "$out/$mesher.ply" "$solid" "$cell") time_1job=$one time_4jobs=$four peak_mb=$((peak / 1024))"
    done
  done
done <<'MODELS'
m1_sphere.txt sphere sphere -1.2,-1.2,-1.2,1.2,1.2,1.2
m2_spheres64.txt spheres64 spheres64 -1.2,-1.2,-1.2,1.2,1.2,1.2
m5_part.txt part part -1.3,-1.3,-1.3,1.3,1.3,1.3
m4_twisted.txt twisted twisted -1.3,-1.3,-1.3,1.3,1.3,1.3
MODELS
