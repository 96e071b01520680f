#!/usr/bin/env bash
#SBATCH --job-name=korvatel-tiles
#SBATCH --cpus-per-task=8
#SBATCH --output=korvatel-tile-%a.log
# One task of a Slurm job array: task K of the array meshes tile K of N
# into TILE_DIR/tileK.kvtile, with as many worker processes as the task
# has processors. Submit it with slurm-submit.sh, or by hand:
#   sbatch --array=1-N examples/cluster/slurm-tiles.sh N TILE_DIR MODEL OBJECT -b ... -r R
# TILE_DIR must be on storage every node shares.
set -euo pipefail
n=$1
tiles=$2
shift 2
korvatel=${KORVATEL:-$(command -v korvatel || echo build/korvatel)}
k=${SLURM_ARRAY_TASK_ID:?"run as a job array task (sbatch --array=1-$n), or set SLURM_ARRAY_TASK_ID"}
mkdir -p "$tiles"
"$korvatel" mesh "$@" --tile "$k/$n" -j "${SLURM_CPUS_PER_TASK:-$(nproc)}" -o "$tiles/tile$k.kvtile"
