#!/usr/bin/env bash
# Installs the DuckDB peer of the benchmark: npm ci of the lock beside this file into DEST
# (default build/duckdb), with npm's cache kept in DEST too, so that nothing lands in the
# user's home. Does nothing and prints nothing when DEST already holds this lock's packages.
# Optional: without npm, or without the registry (offline), it says so in one line and exits
# 0, and the benchmark runs without DuckDB. Works as root or as any user who can write DEST.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
dest="${1:-$here/../../build/duckdb}"
if cmp -s "$here/package-lock.json" "$dest/package-lock.json" &&
   [ -f "$dest/node_modules/@duckdb/node-api/package.json" ]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "DuckDB peer not installed: npm not found (Debian package npm)"
  exit 0
fi
mkdir -p "$dest"
cp "$here/package.json" "$here/package-lock.json" "$dest/"
if (cd "$dest" && npm ci --cache "$dest/npm-cache" --no-audit --no-fund --loglevel=error) \
    >"$dest/npm-ci.log" 2>&1; then
  exit 0
fi
rm -f "$dest/package-lock.json"   # a failed install is tried again next time
echo "DuckDB peer not installed: npm ci failed (offline?); see $dest/npm-ci.log"
exit 0
