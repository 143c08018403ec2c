#!/usr/bin/env bash
# Starts the console for `make run`. At a terminal the console runs as a job of its own that
# holds the terminal, so the keys' signals (Ctrl-C) go to it alone, never to make, and make
# ends with the console's status. On a pipe the console simply takes this shell's place.
# Usage: run-console.sh BINARY
[ $# -eq 1 ] || { echo "usage: $0 BINARY" >&2; exit 2; }
if [ -t 0 ] && [ -t 1 ]; then
  set -m
  "$1"
  exit $?
fi
exec "$1"
