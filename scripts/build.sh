#!/usr/bin/env bash
# Builds a configured build folder, or only the named targets in it, and shows what the build
# did: compiler lines, warnings and errors, but not the progress lines of targets that were
# already up to date, so a build where nothing changed prints nothing.
# Usage: build.sh FOLDER JOBS [TARGET...]
set -u
[ $# -ge 2 ] || { echo "usage: $0 FOLDER JOBS [TARGET...]" >&2; exit 2; }
folder="$1" jobs="$2"
shift 2
targets=()
for target in "$@"; do targets+=(--target "$target"); done
# The build tool runs below make's own: without its variables it names no directories.
set +e
env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS cmake --build "$folder" -j "$jobs" "${targets[@]}" 2>&1 |
  grep --line-buffered -v -E '^\[ *[0-9]+%\] Built target |^Consolidate compiler generated dependencies'
exit "${PIPESTATUS[0]}"
