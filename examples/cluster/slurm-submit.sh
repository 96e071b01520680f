#!/usr/bin/env bash
# Submits a large mesh to Slurm: a job array of N tiles, then one merge job
# that starts when every task of the array has succeeded.
#   bash examples/cluster/slurm-submit.sh N TILE_DIR OUT MODEL OBJECT -b X0,Y0,Z0,X1,Y1,Z1 -r R ...
# Run it from the directory the model's path is relative to; the jobs run
# there too (sbatch's default) and find korvatel through KORVATEL, PATH or
# build/korvatel.
set -euo pipefail
if [ $# -lt 5 ]; then
  echo "usage: $0 N TILE_DIR OUT MODEL OBJECT [korvatel mesh options]" >&2
  exit 2
fi
n=$1
tiles=$2
out=$3
shift 3
here=$(dirname "$0")
array=$(sbatch --parsable --array="1-$n" "$here/slurm-tiles.sh" "$n" "$tiles" "$@")
array=${array%%;*}
sbatch --dependency="afterok:$array" "$here/slurm-merge.sh" "$tiles" "$out"
echo "tiles: job $array (tasks 1-$n); the merge writes $out when they are done"
