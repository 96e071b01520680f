#!/usr/bin/env bash
#SBATCH --job-name=korvatel-mpi
#SBATCH --ntasks=8
#SBATCH --output=korvatel-mpi.log
# A large mesh as one MPI job: P ranks, each meshing its tiles with the
# plug-in loaded once; rank 0 joins them and writes OUT, byte for byte the
# mesh of one korvatel mesh run.
#   bash examples/cluster/mpi.sh P OUT MODEL OBJECT -b X0,Y0,Z0,X1,Y1,Z1 -r R [-j J] [--tiles T]
# Under Slurm (sbatch examples/cluster/mpi.sh 0 OUT ...), P = 0 takes the
# job's tasks. MPIRUN_OPTIONS go to mpirun (--hostfile, --oversubscribe,
# --allow-run-as-root ...).
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 P OUT MODEL OBJECT [korvatel mesh options]" >&2
  exit 2
fi
ranks=$1
out=$2
shift 2
korvatel_mpi=${KORVATEL_MPI:-$(command -v korvatel-mpi || echo build/korvatel-mpi)}
np=()
if [ "$ranks" != 0 ]; then np=(-np "$ranks"); fi
# shellcheck disable=SC2086
mpirun ${MPIRUN_OPTIONS:-} "${np[@]}" "$korvatel_mpi" mesh "$@" -o "$out"
