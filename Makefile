# Thin wrapper over CMake. `make run` builds the release console and starts it;
# `make test` builds and runs every test, on a plain build and on a sanitizer build.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all release asan run test test-release test-asan bench fuzz fuzz-build fuzz-smoke deps clean

all: release

deps:
	@bash scripts/install-deps.sh

build/release/Makefile: CMakeLists.txt | deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build/asan/Makefile: CMakeLists.txt | deps
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DDBMS_SANITIZE=ON $(CMAKE_FLAGS)

release: build/release/Makefile
	cmake --build build/release -j $(JOBS)

asan: build/asan/Makefile
	cmake --build build/asan -j $(JOBS)

run: release
	./build/release/dbms

test-release: release
	cd build/release && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd build/asan && ctest --output-on-failure -j $(JOBS)

test: test-release test-asan fuzz-smoke test-web-if-built

# Coverage-guided fuzzing of the line entry under address and undefined-behaviour sanitizers.
# `make fuzz FUZZ_SECONDS=3600` runs it for an hour; `make fuzz-smoke` runs a fixed count.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 20000
build/fuzz/Makefile: CMakeLists.txt | deps
	DBMS_FUZZ_DEPS=1 bash scripts/install-deps.sh
	cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DDBMS_FUZZ=ON -DDBMS_TESTS=OFF $(CMAKE_FLAGS)

fuzz-build: build/fuzz/Makefile
	cmake --build build/fuzz -j $(JOBS) --target dbms_fuzz

fuzz: fuzz-build
	bash fuzz/run.sh build/fuzz/fuzz/dbms_fuzz -max_total_time=$(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	bash fuzz/run.sh build/fuzz/fuzz/dbms_fuzz -runs=$(FUZZ_RUNS)

# Timed workloads against sqlite3; never part of `make test`. BENCH_ARGS passes options through.
bench: release
	DBMS_BENCH_DEPS=1 bash scripts/install-deps.sh
	python3 bench/run.py --dbms build/release/dbms $(BENCH_ARGS)

clean:
	rm -rf build

# The browser edition: the core compiled with Emscripten into build/web/, a folder of static
# files. `make web-serve` serves it on 127.0.0.1; `make test-web` runs the browser tests.
WEB_PORT ?= 8080
WEB_PYTHON ?= /usr/bin/python3
WEB_ENV = NODE_PATH=/usr/share/nodejs

.PHONY: web web-serve test-web test-web-if-built bench-web

# The page has no CSV import (Debian has no libcsv built for WebAssembly): the two CSV_ settings
# only answer the native build's check for it; no target of the page uses them.
build/web-build/Makefile: CMakeLists.txt web/CMakeLists.txt
	DBMS_WEB_DEPS=1 bash scripts/install-deps.sh
	$(WEB_ENV) emcmake cmake -S . -B build/web-build -DCMAKE_BUILD_TYPE=Release -DDBMS_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DDBMS_WEB_OUT=$(CURDIR)/build/web \
	  -DCSV_LIBRARY=none -DCSV_INCLUDE_DIR=none $(CMAKE_FLAGS)

web: build/web-build/Makefile
	$(WEB_ENV) cmake --build build/web-build -j $(JOBS) --target dbms_web

web-serve: web
	$(WEB_PYTHON) -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build/web

test-web: web
	$(WEB_PYTHON) tests/web/run_all.py build/web

# Part of `make test` once the page has been built; skipped (status 77) without a browser.
test-web-if-built:
	@if [ ! -f build/web/dbms.wasm ]; then echo "browser tests skipped: no web build (make web)"; \
	else $(MAKE) --no-print-directory web && $(WEB_PYTHON) tests/web/run_all.py build/web; \
	  code=$$?; [ $$code = 77 ] && echo "browser tests skipped" && code=0; exit $$code; fi

bench-web: web release
	$(WEB_PYTHON) bench/web.py --page build/web --dbms build/release/dbms $(BENCH_ARGS)
