#!/usr/bin/env bash
# Copies the transcript inputs (tests/transcripts/**/*.in) into a seed corpus folder, each named
# by the hash of its bytes, so that copying again adds only new inputs. The fuzz build runs it
# into its own folder (build/fuzz/fuzz/seeds); the source tree keeps no copies.
# Usage: make_seeds.sh FOLDER
# Inputs larger than DBMS_SEED_MAX_BYTES (default 16384) are left out: the fuzzer cuts inputs
# to a few kilobytes anyway.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
dest="$1"
max="${DBMS_SEED_MAX_BYTES:-16384}"
mkdir -p "$dest"
added=0
while IFS= read -r -d '' case; do
  [ "$(stat -c %s "$case")" -le "$max" ] || continue
  name="$(sha1sum "$case" | cut -c1-40)"
  if [ ! -e "$dest/$name" ]; then
    cp "$case" "$dest/$name"
    added=$((added + 1))
  fi
done < <(find "$root/tests/transcripts" -name '*.in' -type f -print0)
echo "make_seeds: $added new seed(s) in $dest"
