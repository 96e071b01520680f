#!/usr/bin/env bash
#SBATCH --job-name=korvatel-merge
#SBATCH --output=korvatel-merge.log
# The merge after the array: every tile in TILE_DIR into OUT (.stl, .obj
# or .ply). korvatel merge refuses, with exit status 2, a missing,
# repeated or truncated tile, so an incomplete array fails here.
#   sbatch --dependency=afterok:ARRAY_JOB examples/cluster/slurm-merge.sh TILE_DIR OUT
set -euo pipefail
tiles=$1
out=$2
korvatel=${KORVATEL:-$(command -v korvatel || echo build/korvatel)}
"$korvatel" merge "$tiles"/tile*.kvtile -o "$out"
