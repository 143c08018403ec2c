#!/usr/bin/env bash
# Installs what the build and the tests need, when something is missing. Debian packages only.
set -eu
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
[ -f /usr/include/readline/readline.h ] || need+=(libreadline-dev)
[ -f /usr/include/zstd.h ] || need+=(libzstd-dev)
command -v python3 >/dev/null || need+=(python3)
if [ "${DBMS_FUZZ_DEPS:-0}" = 1 ]; then
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
    || need+=(libclang-rt-14-dev)
fi
if [ "${DBMS_BENCH_DEPS:-0}" = 1 ]; then
  command -v sqlite3 >/dev/null || need+=(sqlite3)
fi
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages: ${need[*]} (install them, or run this script as root)" >&2
  exit 1
fi
echo "installing: ${need[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
