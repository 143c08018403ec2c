#!/usr/bin/env bash
# Looks for what the named parts of the build need, and installs what is missing (Debian
# packages only). Usage: install-deps.sh PART...   PART: run, test, fuzz, bench, web.
#   run    the console: cmake, g++, libcsv and libzstd; readline (line editing) is optional
#   test   the tests: run's, GoogleTest, python3 and python3-junitparser; clang with libFuzzer
#          (fuzz smoke run), PostgreSQL and sqlite3 (the SQL writer's differential test) optional
#   fuzz   the fuzz target: clang with libFuzzer
#   bench  the benchmark: sqlite3; DuckDB's node binding (npm, bench/duckdb/install.sh) optional
#   web    the browser edition: Emscripten, dpkg-dev (to build libcsv from its source package)
#          and npm (the script editor's packages), and Chromium with chromedriver and
#          python3-selenium for its tests
# With everything present it does nothing and prints nothing. As root it installs what is
# missing, optional parts included. As another user it stops with one line naming the missing
# packages, unless only optional ones are missing: then the build goes on without them and says
# so itself. DBMS_INCLUDE_DIR (default /usr/include) is where headers are looked for.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
include="${DBMS_INCLUDE_DIR:-/usr/include}"
need=()      # required and missing
optional=()  # optional and missing

add() {  # add LIST PACKAGE...: appends each package the list does not hold yet
  local -n list="$1"
  local package
  shift
  for package in "$@"; do
    case " ${list[*]:-} " in *" $package "*) ;; *) list+=("$package") ;; esac
  done
}

check_run() {
  command -v cmake >/dev/null || add need cmake
  command -v g++ >/dev/null || add need g++
  [ -f "$include/csv.h" ] || add need libcsv-dev
  [ -f "$include/zstd.h" ] || add need libzstd-dev
  [ -f "$include/readline/readline.h" ] || add optional libreadline-dev
}
check_test() {
  check_run
  [ -f "$include/gtest/gtest.h" ] || add need libgtest-dev
  [ -f "$include/gmock/gmock.h" ] || add need libgmock-dev
  command -v python3 >/dev/null || add need python3
  /usr/bin/python3 -c 'import junitparser' 2>/dev/null || add need python3-junitparser
  bash "$here/find-fuzz-clang.sh" >/dev/null || add optional clang libclang-rt-dev
  # The SQL writer's differential test runs in the engines present: PostgreSQL (a private
  # server it starts itself) and sqlite3.
  command -v initdb >/dev/null || ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 ||
    add optional postgresql
  command -v sqlite3 >/dev/null || add optional sqlite3
}
check_fuzz() {
  bash "$here/find-fuzz-clang.sh" >/dev/null || add need clang libclang-rt-dev
}
check_web() {
  command -v emcc >/dev/null || add need emscripten
  # libcsv for the page is built from Debian's source package (scripts/libcsv-web.sh).
  command -v dpkg-source >/dev/null || add need dpkg-dev
  [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] || add need debian-archive-keyring
  command -v npm >/dev/null || add need npm
  command -v chromium >/dev/null || add need chromium
  command -v chromedriver >/dev/null || add need chromium-driver
  /usr/bin/python3 -c 'import selenium' 2>/dev/null || add need python3-selenium
}
check_bench() {
  check_run
  command -v sqlite3 >/dev/null || add need sqlite3
  command -v npm >/dev/null || add optional npm
  command -v python3 >/dev/null || add need python3
}

[ $# -ge 1 ] || { echo "usage: $0 run|test|fuzz|bench|web ..." >&2; exit 2; }
for part in "$@"; do
  case "$part" in
    run | test | fuzz | bench | web) "check_$part" ;;
    *) echo "$0: unknown part $part" >&2; exit 2 ;;
  esac
done
# What is not a Debian package comes last, as any user, once the packages are there.
case " $* " in *" bench "*) trap '[ $? = 0 ] && bash "$here/../bench/duckdb/install.sh"' EXIT ;; esac
# A package both required and optional is required.
wanted=("${need[@]}")
for package in "${optional[@]}"; do add wanted "$package"; done
[ ${#wanted[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ]; then
  echo "installing: ${wanted[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${wanted[@]}"
  exit 0
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "missing packages: ${wanted[*]}; install them with \`make deps\` as root (sudo make deps)" >&2
  exit 1
fi
exit 0
