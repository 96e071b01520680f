#!/usr/bin/env bash
# The search for pieces between the grid points against the whole run:
# korvatel mesh (and render) on every benchmark model and every gallery
# example, the phase's own time from the run's --json summary beside the
# run's, as a markdown table. The search runs in every run; its time is
# the phase's ("searching_seconds"), measured in the same run as the rest.
#
#   bash bench/search.sh [RESOLUTION]        (default: 256)
#   KORVATEL=build/korvatel JOBS=4 bash bench/search.sh 256
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${KORVATEL:-build/korvatel}
jobs=${JOBS:-4}
r=${1:-256}
out=$(mktemp -d "${TMPDIR:-/tmp}/korvatel-search.XXXXXX")
trap 'rm -rf "$out"' EXIT

# file, body, library, bounds: the benchmark models over the box of their
# evaluation benchmark, then the gallery.
subjects=(
  "bench/models/m1_sphere.txt sphere - -1.2,-1.2,-1.2,1.2,1.2,1.2"
  "bench/models/m1_sphere_arith.txt spherearith - -1.2,-1.2,-1.2,1.2,1.2,1.2"
  "bench/models/m2_spheres64.txt spheres64 - -1.1,-1.1,-1.1,1.1,1.1,1.1"
  "bench/models/m2_spheres64_loop.txt spheres64loop - -1.1,-1.1,-1.1,1.1,1.1,1.1"
  "bench/models/m2_spheres64_nested.txt spheres64nested - -1.1,-1.1,-1.1,1.1,1.1,1.1"
  "bench/models/m3_blobs32.txt blobs32 - -1.5,-1.5,-1.5,1.5,1.5,1.5"
  "bench/models/m4_twisted.txt twisted - -1.5,-1.5,-1.5,1.5,1.5,1.5"
  "bench/models/m5_part.txt part - -1.3,-1.3,-1.3,1.3,1.3,1.3"
  "bench/models/mesh.txt mesh - -1.5,-1.5,-1.5,1.5,1.5,1.5"
  "bench/models/skeleton.txt skeleton - -1.5,-1.5,-1.5,1.5,1.5,1.5"
  "bench/models/spline.txt spline - -1.5,-1.5,-1.5,1.5,1.5,1.5"
)
while read -r file object library bounds _; do
  case "$file" in '#'* | '') continue ;; esac
  subjects+=("examples/$file $object $([ "$library" = - ] && echo - || echo "examples/$library") $bounds")
done < examples/gallery.txt

# fact JSON-LINE KEY: one member of the summary, or of its "search".
fact() { python3 -c 'import json, sys; s = json.loads(sys.argv[1]); print(eval("s" + sys.argv[2]))' "$1" "$2"; }

echo "| model | command | run s | searching s | share | cells searched | skipped (whole line) | found |"
echo "|:--|:--|--:|--:|--:|--:|--:|--:|"
for subject in "${subjects[@]}"; do
  read -r file object library bounds <<<"$subject"
  lib=()
  [ "$library" != - ] && lib=(--library "$library")
  for command in mesh render; do
    if [ $command = mesh ]; then
      args=(mesh "$file" "$object" "${lib[@]}" -b "$bounds" -r "$r" -j "$jobs" --json -o "$out/m.stl")
    else
      args=(render "$file" "$object" "${lib[@]}" -b "$bounds" -j "$jobs" --json -o "$out/p.png")
    fi
    line=$("$tool" "${args[@]}" 2>&1 >/dev/null | grep '^{' || true)
    if [ -z "$line" ]; then
      echo "| $(basename "$file") $object | $command | failed | | | | | |"
      continue
    fi
    run=$(fact "$line" '["seconds"]')
    searching=$(fact "$line" '["searching_seconds"]')
    share=$(awk -v s="$searching" -v t="$run" 'BEGIN { printf "%.1f%%", 100 * s / t }')
    printf '| %s %s | %s | %.3f | %.3f | %s | %s | %s | %s |\n' "$(basename "$file")" "$object" "$command" "$run" \
      "$searching" "$share" "$(fact "$line" '["search"]["cells"]')" "$(fact "$line" '["search"]["whole_line"]')" \
      "$(fact "$line" '["missed"]["cells"]')"
  done
done
