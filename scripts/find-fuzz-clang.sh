#!/usr/bin/env bash
# Prints the path of a clang++ that can build a libFuzzer target, and exits 1 when there is
# none. Any version will do: clang++ first, then clang++-NN from the newest down.
# CLANGXX names one to try first.
set -u
candidates=()
[ -n "${CLANGXX:-}" ] && candidates+=("$CLANGXX")
candidates+=(clang++)
while IFS= read -r name; do candidates+=("$name"); done < <(
  IFS=:
  for dir in $PATH; do
    for path in "$dir"/clang++-[0-9]*; do [ -x "$path" ] && basename "$path"; done
  done | sort -t- -k2,2nr -u)

scratch="$(mktemp -d "${TMPDIR:-/tmp}/dbms-fuzz-probe.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$scratch/probe.cpp"
for name in "${candidates[@]}"; do
  path="$(command -v "$name" 2>/dev/null)" || continue
  if "$path" -fsanitize=fuzzer "$scratch/probe.cpp" -o "$scratch/probe" >/dev/null 2>&1; then
    echo "$path"
    exit 0
  fi
done
exit 1
