# Thin wrapper over CMake. `make run` builds the release console and starts it; `make test`
# builds and runs every test, on a plain build and on a sanitizer build, then a short fuzz run
# and the browser tests on the page it builds;
# `make check` is the quick loop: the plain build and its tests only.
# Each target first looks for what it needs (scripts/install-deps.sh): with everything present
# nothing is installed; as root what is missing is installed; as another user the target stops
# with one line naming the packages.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
DEPS = bash scripts/install-deps.sh
BUILD = bash scripts/build.sh
# A build folder configured before GoogleTest was installed is configured again.
tests_missing = grep -qs '^DBMS_UNIT_TESTS:INTERNAL=OFF' $(1)/CMakeCache.txt && cmake $(1) >/dev/null; true

.PHONY: all console release asan run check test test-sql test-release test-asan bench fuzz fuzz-build \
        fuzz-smoke fuzz-compare fuzz-completion fuzz-csv fuzz-check deps clean

all: release

# Everything the build and the tests need, the optional parts included.
deps:
	@$(DEPS) run test fuzz web

build/release/CMakeCache.txt:
	@$(DEPS) run
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build/asan/CMakeCache.txt:
	@$(DEPS) test
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DDBMS_SANITIZE=ON $(CMAKE_FLAGS)

# The console alone, quietly when nothing changed.
console: build/release/CMakeCache.txt
	@$(DEPS) run
	@$(BUILD) build/release $(JOBS) dbms

release: build/release/CMakeCache.txt
	@$(DEPS) test
	@$(call tests_missing,build/release)
	@$(BUILD) build/release $(JOBS)

asan: build/asan/CMakeCache.txt
	@$(DEPS) test
	@$(call tests_missing,build/asan)
	@$(BUILD) build/asan $(JOBS)

# At a terminal the console gets the terminal to itself, so that Ctrl-C reaches it and not make.
run: console
	@bash scripts/run-console.sh build/release/dbms

# The SQL writer's test runs the SQL in DuckDB through the benchmark's pinned node package.
test-release: release
	@bash bench/duckdb/install.sh
	cd build/release && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd build/asan && ctest --output-on-failure -j $(JOBS)

check: test-release

# The SQL writer's differential test in full: every transcript and 1500 generated programs in
# PostgreSQL, SQLite and DuckDB (make test runs it with 300 programs, 50 on the sanitizer build).
SQL_PROGRAMS ?= 1500
test-sql: release
	@bash bench/duckdb/install.sh
	python3 tests/sql/differential.py build/release/tests/sql_reference --generated $(SQL_PROGRAMS)

test: test-release test-asan fuzz-smoke test-web

# Coverage-guided fuzzing of the line entry under address and undefined-behaviour sanitizers,
# with whichever clang++ can build a libFuzzer target. `make fuzz FUZZ_SECONDS=3600` runs it
# for an hour; `make fuzz-smoke` runs a fixed count, and is skipped, with a line saying why,
# where no such clang++ is installed. A timed run uses FUZZ_JOBS processes, half the cores by
# default; the smoke run one.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); echo $$(( n > 3 ? n / 2 : 1 )))
FUZZ_RUNS ?= 20000
# The checker runs each line and checks it too: a quarter as many runs take about as long.
CHECK_FUZZ_RUNS ?= 5000
build/fuzz/CMakeCache.txt:
	@$(DEPS) fuzz
	cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER="$$(bash scripts/find-fuzz-clang.sh)" \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDBMS_FUZZ=ON -DDBMS_TESTS=OFF $(CMAKE_FLAGS)

fuzz-build: build/fuzz/CMakeCache.txt
	@cmake build/fuzz >/dev/null  # a folder configured before a target was added learns of it
	@$(BUILD) build/fuzz $(JOBS) dbms_fuzz completion_fuzz csv_fuzz check_fuzz

fuzz: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh build/fuzz/fuzz/dbms_fuzz -max_total_time=$(FUZZ_SECONDS)

fuzz-smoke:
	@if [ -f build/fuzz/CMakeCache.txt ] || bash scripts/find-fuzz-clang.sh >/dev/null; then \
	  $(MAKE) --no-print-directory fuzz-build && \
	  bash fuzz/run.sh build/fuzz/fuzz/dbms_fuzz -runs=$(FUZZ_RUNS) && \
	  bash fuzz/run.sh build/fuzz/fuzz/completion_fuzz -runs=$(FUZZ_RUNS) && \
	  bash fuzz/run.sh build/fuzz/fuzz/csv_fuzz -runs=$(FUZZ_RUNS) && \
	  bash fuzz/run.sh build/fuzz/fuzz/check_fuzz -runs=$(CHECK_FUZZ_RUNS); \
	else \
	  echo "fuzz smoke run skipped: no clang++ that builds libFuzzer targets (packages clang and libclang-rt-dev; make deps installs them as root)"; \
	fi

# The line entry for FUZZ_SECONDS with every line run twice, through parse and through the
# general path alone, which must print and change the same (DBMS_FUZZ_COMPARE in the harness).
fuzz-compare: fuzz-build
	DBMS_FUZZ_COMPARE=1 FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh build/fuzz/fuzz/dbms_fuzz -max_total_time=$(FUZZ_SECONDS)

# Completion at the terminal, fuzzed on its own for FUZZ_SECONDS.
fuzz-completion: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh build/fuzz/fuzz/completion_fuzz -max_total_time=$(FUZZ_SECONDS)

# The checker (dbms --check over the input, with its files and a FIFO in a private folder),
# fuzzed on its own for FUZZ_SECONDS.
fuzz-check: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh build/fuzz/fuzz/check_fuzz -max_total_time=$(FUZZ_SECONDS)

# The CSV importer, fuzzed on its own for FUZZ_SECONDS.
fuzz-csv: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh build/fuzz/fuzz/csv_fuzz -max_total_time=$(FUZZ_SECONDS)

# Timed workloads against sqlite3; never part of `make test`. BENCH_ARGS passes options through.
bench: console
	@$(DEPS) bench
	python3 bench/run.py --dbms build/release/dbms $(BENCH_ARGS)

clean:
	rm -rf build

# The browser edition: the core compiled with Emscripten into build/web/, a folder of static
# files. `make web-serve` serves it on 127.0.0.1; `make test-web` runs the browser tests.
WEB_PORT ?= 8080
WEB_PYTHON ?= /usr/bin/python3
WEB_ENV = NODE_PATH=/usr/share/nodejs

.PHONY: web web-serve test-web bench-web

# The page imports CSV with the console's importer, on libcsv built from Debian's source
# package for WebAssembly (scripts/libcsv-web.sh), since Debian ships none.
WEB_LIBCSV = build/web-build/libcsv
$(WEB_LIBCSV)/lib/libcsv.a: scripts/libcsv-web.sh
	@$(DEPS) web
	@rm -f $@
	@$(WEB_ENV) bash scripts/libcsv-web.sh $(WEB_LIBCSV)

build/web-build/Makefile: CMakeLists.txt web/CMakeLists.txt $(WEB_LIBCSV)/lib/libcsv.a
	@$(DEPS) web
	$(WEB_ENV) emcmake cmake -S . -B build/web-build -DCMAKE_BUILD_TYPE=Release -DDBMS_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DDBMS_WEB_OUT=$(CURDIR)/build/web \
	  -DCSV_LIBRARY=$(CURDIR)/$(WEB_LIBCSV)/lib/libcsv.a \
	  -DCSV_INCLUDE_DIR=$(CURDIR)/$(WEB_LIBCSV)/include $(CMAKE_FLAGS)

web: build/web-build/Makefile
	@$(DEPS) web
	$(WEB_ENV) cmake --build build/web-build -j $(JOBS) --target dbms_web

web-serve: web
	$(WEB_PYTHON) -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build/web

# Part of `make test`: builds the page (and the console, which the CSV upload test holds the
# page to) first; skipped (status 77), with a line saying why, when no browser starts.
test-web: web console
	@$(WEB_PYTHON) tests/web/run_all.py build/web; \
	  code=$$?; [ $$code = 77 ] && echo "browser tests skipped" && code=0; exit $$code

bench-web: web release
	$(WEB_PYTHON) bench/web.py --page build/web --dbms build/release/dbms $(BENCH_ARGS)
