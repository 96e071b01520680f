#!/usr/bin/env bash
# Checks every #include "..." of the core's and the tools' rooms against the
# graph of rooms below: a room may include its own headers, the public
# header korvatel/host.h, and the headers of the rooms it links and of the
# rooms those link, never one above or beside it. CMake links alone do not
# stop an include, since every target sees the project's root; this does.
# A sub-folder of a room is that room (tools/mesh/dual is the mesh room).
#
#   scripts/check_rooms.sh [ROOT]      # ROOT: the source tree, default ..
#
# Prints each include that breaks a rule, with its file and line, and
# exits 1 when there is one; ctest runs it as RoomsIncludeGraph.
set -uo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

# Each room and the rooms it links, as its CMakeLists.txt states them.
declare -A LINKS=(
  [engine/code]=""
  [primitives]="engine/code"
  [frontend]="engine/code"
  [engine/reference]="engine/code primitives"
  [engine/fast]="engine/reference primitives"
  [engine/jit]="engine/fast"
  [engine/interval]="engine/code primitives"
  [plugin]="engine/code engine/reference engine/fast engine/jit engine/interval frontend primitives"
  [tools/mesh]=""
  [tools/render]=""
  [tools/tiles]="tools/mesh tools/render"
  [tools/host]="plugin engine/interval frontend primitives engine/code"
  [tools/jobs]="tools/host tools/mesh tools/render tools/tiles"
  [tools/view]="tools/host tools/jobs"
  [tools/cli]="tools/jobs tools/view"
  [tools/mpi]="tools/cli tools/jobs"
)

# The rooms a room reaches: its links, and theirs.
declare -A REACH=()
reach() {
  local room=$1 seen=" " queue=${LINKS[$1]} next
  while [ -n "${queue// /}" ]; do
    read -r next queue <<<"$queue"
    case "$seen" in *" $next "*) continue ;; esac
    seen="$seen$next "
    queue="$queue ${LINKS[$next]}"
  done
  REACH[$room]=$seen
}
for room in "${!LINKS[@]}"; do reach "$room"; done

# The room of a file or of an included path: the longest room that is a
# prefix of it; none outside the rooms.
room_of() {
  local path=$1 best="" room
  for room in "${!LINKS[@]}"; do
    if [[ "$path" == "$room/"* && ${#room} -gt ${#best} ]]; then best=$room; fi
  done
  echo "$best"
}

# The room an include names: root-relative for the core ("engine/fast/..."),
# tools-relative for the tools ("host/field.h"), or beside the file.
included_room() {
  local file=$1 path=$2
  if [[ "$file" == tools/* ]]; then
    local tool
    tool=$(room_of "tools/$path")
    if [ -n "$tool" ]; then echo "$tool"; return; fi
  fi
  local core
  core=$(room_of "$path")
  if [ -n "$core" ]; then echo "$core"; return; fi
  if [ -f "$(dirname "$file")/$path" ]; then room_of "$file"; return; fi
  echo "?"
}

faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

# Every source of the engine lies in one of its rooms.
for file in engine/*.h engine/*.cpp; do
  [ -e "$file" ] && fault "$file: lies in engine/ but in none of its rooms (engine/code, reference, fast, jit, interval)"
done

rooms=$(printf '%s\n' "${!LINKS[@]}" | sort)
files=$(for room in $rooms; do
  [ -d "$room" ] && find "$room" -path '*/node_modules' -prune -o \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -type f -print
done | sort -u)
for file in $files; do
  room=$(room_of "$file")
  while IFS=: read -r line text; do
    path=${text#*\"}
    path=${path%%\"*}
    [[ "$path" == korvatel/* ]] && continue  # the public header, everyone's
    target=$(included_room "$file" "$path")
    if [ "$target" = "?" ]; then
      fault "$file:$line: #include \"$path\" is the header of no room (rooms include from the root, tools from tools/)"
    elif [ "$target" != "$room" ] && [[ "${REACH[$room]}" != *" $target "* ]]; then
      links=${LINKS[$room]:-nothing}
      fault "$file:$line: #include \"$path\" reaches the room $target, which $room does not link (rule: $room -> ${links// /, })"
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done

if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) against the graph of rooms (scripts/check_rooms.sh)"
  exit 1
fi
echo "every #include of $(echo "$files" | wc -l) files keeps to the graph of rooms"
