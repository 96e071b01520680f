#!/usr/bin/env bash
# The memory estimate against the memory taken (bench/README.md,
# "Memory"): each model at each resolution meshed with --mesher tetra and
# --mesher dual, the run's own estimate read from its summary ("about X of
# memory (Y foreseen)": once the crossings were found, and as foreseen
# before the grid was sampled) and its peak measured as the largest sum,
# over the tool and its workers, of their proportional set sizes (memory
# shared between them counted once), read every 10 ms. A run the budget
# refuses prints what it would need. A benchmark, not a test: the peaks
# of the largest runs take most of a 24 GB machine.
#   bash bench/memory.sh [RESOLUTIONS...]      (default: 256 512 1024 2048; JOBS=8)
set -euo pipefail
cd "$(dirname "$0")/.."
korvatel=${KORVATEL:-build/korvatel}
jobs=${JOBS:-8}
resolutions=("$@")
[ ${#resolutions[@]} -gt 0 ] || resolutions=(256 512 1024 2048)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs the command and prints its peak summed PSS in MiB, its standard
# error going to $out/err.
peak() {
  python3 - "$@" 2>"$out/err" <<'PYTHON'
import os, subprocess, sys, time
def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(x) for x in f.read().split()]
    except OSError:
        pass
    return found
def pss(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
run = subprocess.Popen(sys.argv[1:], stderr=subprocess.PIPE, text=True)
most = 0
while run.poll() is None:
    tree = [run.pid]
    for pid in tree:
        tree += children(pid)
    most = max(most, sum(pss(pid) for pid in tree))
    time.sleep(0.01)
sys.stderr.write(run.stderr.read())
print(f"{most / 1024:.0f}")
PYTHON
}

echo "| model | r | mesher | peak MiB | estimate MiB (found) | ratio | foreseen MiB | ratio |"
echo "|---|---:|---|---:|---:|---:|---:|---:|"
# The estimate's text in MiB: "2.5 GiB" is 2560.
mib() { awk -v n="$1" -v u="$2" 'BEGIN { printf "%.0f", u == "GiB" ? n * 1024 : u == "MiB" ? n : n / 1024 }'; }
for r in "${resolutions[@]}"; do
  while read -r model object bounds; do
    for mesher in tetra dual; do
      measured=$(peak "$korvatel" mesh "bench/models/$model" "$object" -b "$bounds" -r "$r" --mesher "$mesher" \
        -j "$jobs" -o "$out/m.stl" || true)
      if summary=$(grep -o 'about [0-9.]* [KMG]iB of memory ([0-9.]* [KMG]iB foreseen)' "$out/err"); then
        read -r _ found_n found_u _ _ foreseen_n foreseen_u _ <<<"${summary//[()]/ }"
        found=$(mib "$found_n" "$found_u")
        foreseen=$(mib "$foreseen_n" "$foreseen_u")
        echo "| $object | $r | $mesher | $measured | $found | $(awk "BEGIN{printf \"%.2f\", $found / $measured}") |" \
          "$foreseen | $(awk "BEGIN{printf \"%.2f\", $foreseen / $measured}") |"
      else
        echo "| $object | $r | $mesher | refused: $(grep -o 'needs about [0-9.]* [KMG]iB[^(]*' "$out/err" | head -1) | | | | |"
      fi
    done
  done <<'MODELS'
m1_sphere.txt sphere -1.2,-1.2,-1.2,1.2,1.2,1.2
m2_spheres64.txt spheres64 -1.2,-1.2,-1.2,1.2,1.2,1.2
m5_part.txt part -1.3,-1.3,-1.3,1.3,1.3,1.3
m4_twisted.txt twisted -1.3,-1.3,-1.3,1.3,1.3,1.3
MODELS
done
