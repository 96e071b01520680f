#!/usr/bin/env bash
# A large mesh in N tiles run by GNU parallel, on this machine or, with
# PARALLEL_OPTIONS="--sshloginfile hosts --workdir ...", on the machines
# it reaches over ssh; then one merge. The output is byte for byte the
# mesh of one korvatel mesh run.
#   bash examples/cluster/parallel.sh N OUT MODEL OBJECT -b X0,Y0,Z0,X1,Y1,Z1 -r R [-j J] ...
# Each tile uses J worker processes (default: one per processor): with N
# tiles on one machine, -j 1 keeps one process per tile. The tiles go to
# a directory under TILE_DIR (default: the current directory), which the
# machines must share; it is removed after the merge.
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 N OUT MODEL OBJECT [korvatel mesh options]" >&2
  exit 2
fi
n=$1
out=$2
shift 2
korvatel=${KORVATEL:-$(command -v korvatel || echo build/korvatel)}
tiles=$(mktemp -d "${TILE_DIR:-.}/korvatel-tiles.XXXXXX")
trap 'rm -rf "$tiles"' EXIT
# -q passes every argument as it is, spaces and all; --halt stops the
# others as soon as one tile fails.
# shellcheck disable=SC2086
parallel ${PARALLEL_OPTIONS:-} --halt now,fail=1 -q "$korvatel" mesh "$@" --tile "{}/$n" -q \
  -o "$tiles/tile{}.kvtile" ::: $(seq "$n")
"$korvatel" merge "$tiles"/tile*.kvtile -o "$out"
