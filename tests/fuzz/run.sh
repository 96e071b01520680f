#!/usr/bin/env bash
# Runs the fuzz targets for a fixed time each and fails on any finding
# (crash, sanitizer report, leak, time-out, memory limit).
#
#   tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#
# BUILD_DIR holds the built targets (see CMakeLists.txt here); TARGET is
# load_line, parse, host, eval or tiles (all five by default). The targets
# run side by side, one process each, so the whole run takes SECONDS; each
# writes its own log, and their summaries are printed one target after
# another once all have ended. Each target starts from its seeds: the
# models under seeds/, the examples and the models the tests share
# (tests/models), the tiles of seeds/tiles (made by make_tile_seeds.sh), the
# minimized corpus kept in corpus/TARGET and what earlier runs in the same
# BUILD_DIR found. Findings are left in BUILD_DIR/findings/TARGET. The
# tiles target runs with 1 GB of memory (-rss_limit_mb, -malloc_limit_mb):
# no tile, however crafted, may make the merge allocate more.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
seconds="${2:?seconds per target}"
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(load_line parse host eval tiles)

# Seeds are made afresh by every run, in a folder of its own.
seeds="$(mktemp -d "$build/seeds.XXXXXX")"
# The fuzzers still running when the script ends early end with it.
declare -A pids=()
stop() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$seeds"
}
trap stop EXIT
mkdir -p "$seeds"/{load_line,parse,host,eval,tiles}
cp "$here"/seeds/tiles/* "$seeds/tiles/"

# The first body's name of a model file: the object a host would draw.
first_body() { grep -m1 -oiE '^[[:space:]]*[a-z][a-z0-9_]*[[:space:]]*\(' "$1" | tr -d ' \t(' | tr 'A-Z' 'a-z'; }

models=("$here"/seeds/*.kv)
for f in "$root"/examples/*.kv "$root"/tests/models/*.kv; do [ -e "$f" ] && models+=("$f"); done

n=0
while IFS= read -r line; do
  n=$((n + 1))
  printf '%s' "$line" > "$seeds/load_line/line$n"
done < "$here/seeds/load_lines.txt"

n=0
for f in "${models[@]}"; do
  n=$((n + 1))
  cp "$f" "$seeds/parse/model$n"
  object="$(first_body "$f" || true)"
  [ -n "$object" ] || continue
  # host input: library text, model text, specification line, choice bytes
  { printf '\0'; cat "$f"; printf '\0%s\0' "kv_program=model.kv kv_object=$object x=1 y=2 z=3"
    printf '\x81\x82\x10\x90\x91\x92'; } > "$seeds/host/model$n"
done
# The examples' gallery names the objects worth drawing, and their libraries.
if [ -f "$root/examples/gallery.txt" ]; then
  n=0
  while read -r file object library _; do
    case "$file" in ''|'#'*) continue ;; esac
    [ -f "$root/examples/$file" ] || continue
    n=$((n + 1))
    line="kv_program=model.kv kv_object=$object x=1 y=2 z=3"
    { if [ "$library" != "-" ] && [ -f "$root/examples/$library" ]; then
        cat "$root/examples/$library"; line="kv_library=lib.kv $line"; fi
      printf '\0'; cat "$root/examples/$file"; printf '\0%s\0' "$line"; printf '\x81\x82\x10\x90\x91\x92'
    } > "$seeds/host/gallery$n"
  done < "$root/examples/gallery.txt"
fi
{ cat "$here/seeds/library.kv"; printf '\0'; cat "$here/seeds/uses_library.kv"; } > "$seeds/parse/with_library"
{ cat "$here/seeds/library.kv"; printf '\0'; cat "$here/seeds/uses_library.kv"
  printf '\0%s\0' "kv_library=lib.kv kv_program=model.kv kv_object=f x=1 y=2 z=3"; printf '\x81\x82\x83'; } \
  > "$seeds/host/with_library"
printf '\0\0' > "$seeds/eval/empty"

declare -A max_len=([load_line]=1024 [parse]=8192 [host]=8192 [eval]=4096 [tiles]=65536)
declare -A memory=([load_line]=2048 [parse]=2048 [host]=2048 [eval]=2048 [tiles]=1024)
declare -A dict=([load_line]=korvatel.dict [parse]=korvatel.dict [host]=korvatel.dict [eval]=korvatel.dict
  [tiles]=tiles.dict)
# Every target checked before any starts: a missing one fails the run at once.
for t in "${targets[@]}"; do
  [ -x "$build/fuzz_$t" ] || { echo "no fuzz target $build/fuzz_$t" >&2; exit 2; }
done
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  kept=()
  [ -d "$here/corpus/$t" ] && kept=("$here/corpus/$t")
  echo "== fuzz $t for ${seconds}s: log $build/fuzz_$t.log"
  # The working directory of a run is its findings folder: the host target
  # makes its own private folder for model files and the report.
  (cd "$findings" && exec "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="${memory[$t]}" \
     -malloc_limit_mb="${memory[$t]}" -max_len="${max_len[$t]}" -dict="$here/${dict[$t]}" -artifact_prefix="$findings/" \
     -print_final_stats=1 "$corpus" "$seeds/$t" "${kept[@]}") > "$build/fuzz_$t.log" 2>&1 &
  pids[$t]=$!
done
failed=0
for t in "${targets[@]}"; do
  status=0
  wait "${pids[$t]}" || status=$?
  unset "pids[$t]"
  log="$build/fuzz_$t.log"
  findings="$build/findings/$t"
  echo "== fuzz $t"
  grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec' "$log" || true
  if [ $status -ne 0 ] || ls "$findings" | grep -qE '^(crash|leak|timeout|oom|slow-unit)-'; then
    echo "fuzz $t: FINDING (exit status $status); log $log, inputs in $findings" >&2
    grep -E 'ERROR|SUMMARY|runtime error|^==' "$log" | head -20 >&2 || true
    failed=1
  fi
done
exit $failed
