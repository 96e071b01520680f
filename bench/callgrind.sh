#!/usr/bin/env bash
# Instructions per point of every benchmark case, for the plug-in (through
# its exports) and for the native twin, counted by callgrind on a sample of
# points; instructions of initialize on the generated 1 MiB and 2 MiB
# models. Instruction counts do not depend on the machine's load, so the
# targets are held in them.
#
#   bench/callgrind.sh [--time] [BUILD_DIR] [POINTS]
#
# BUILD_DIR defaults to build, POINTS to 10000. With --time the benchmark
# suite also runs (a few minutes) and the table gains nanoseconds per point.
set -euo pipefail
cd "$(dirname "$0")/.."

with_time=0
if [ "${1:-}" = "--time" ]; then
  with_time=1
  shift
fi
build=${1:-build}
points=${2:-10000}
bin="$build/bench/korvatel_bench"
[ -x "$bin" ] || { echo "no $bin: cmake --build $build --target bench" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Instructions inside function $1 while running the benchmark program with
# the remaining arguments. Symbols are bound at load so that lazy binding is
# not counted.
instructions() {
  local fn=$1
  shift
  LD_BIND_NOW=1 valgrind --tool=callgrind --callgrind-out-file="$scratch/out" \
    --toggle-collect="$fn" "$bin" "$@" >"$scratch/log" 2>&1 || { cat "$scratch/log" >&2; return 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$scratch/out"
}

declare -A ns ratio mb
if [ "$with_time" = 1 ]; then
  "$bin" --benchmark_format=csv --benchmark_counters_tabular=true >"$scratch/times.csv" 2>/dev/null
  # name,iterations,real_time,cpu_time,time_unit,...,ns_per_point,native_ns_per_point,ratio,...
  header=$(grep '^name,' "$scratch/times.csv")
  col() { echo "$header" | tr ',' '\n' | grep -n "^\"\?$1\"\?\$" | cut -d: -f1; }
  c_ns=$(col ns_per_point)
  c_ratio=$(col ratio)
  c_mb=$(col MB_per_s)
  while IFS=, read -r -a f; do
    name=${f[0]//\"/}
    [ -n "$c_ns" ] && ns[$name]=${f[$((c_ns - 1))]}
    [ -n "$c_ratio" ] && ratio[$name]=${f[$((c_ratio - 1))]}
    [ -n "$c_mb" ] && mb[$name]=${f[$((c_mb - 1))]}
  done < <(grep -v '^name,' "$scratch/times.csv" | grep ',')
fi

printf '| case | plug-in instr/point | native instr/point | ratio | plug-in ns/point | ns ratio |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
for c in $("$bin" --list); do
  p=$(instructions kv_bench_sample_plugin --sample "$c" "$points")
  n=$(instructions kv_bench_sample_native --sample "$c" "$points" --native)
  awk -v c="$c" -v p="$p" -v n="$n" -v pts="$points" -v t="${ns[$c]:--}" -v r="${ratio[$c]:--}" 'BEGIN {
    if (r != "-") r = sprintf("%.2f", r)
    if (t != "-") t = sprintf("%.1f", t)
    printf "| %s | %.0f | %.0f | %.2f | %s | %s |\n", c, p / pts, n / pts, p / n, t, r }'
done

i1=$(instructions kv_bench_initialize --initialize 1)
i2=$(instructions kv_bench_initialize --initialize 2)
echo
echo "| initialize | instructions | ratio to 1 MiB | MB/s |"
echo "|---|---:|---:|---:|"
awk -v i="$i1" -v t="${mb[initialize/1]:--}" 'BEGIN { if (t != "-") t = sprintf("%.1f", t); printf "| 1 MiB | %.0f | 1.00 | %s |\n", i, t }'
awk -v i="$i2" -v j="$i1" -v t="${mb[initialize/2]:--}" 'BEGIN { if (t != "-") t = sprintf("%.1f", t); printf "| 2 MiB | %.0f | %.2f | %s |\n", i, i / j, t }'
