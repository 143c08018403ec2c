# Thin wrapper over CMake. `make run` builds the release console and starts it;
# `make test` builds and runs every test, on a plain build and on a sanitizer build.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all release asan run test test-release test-asan bench fuzz fuzz-build fuzz-smoke fuzz-completion deps clean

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

test: test-release test-asan fuzz-smoke

# Coverage-guided fuzzing of the line entry under address and undefined-behaviour sanitizers.
# `make fuzz FUZZ_SECONDS=3600` runs it for an hour; `make fuzz-smoke` runs a fixed count.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 20000
build/fuzz/Makefile: CMakeLists.txt | deps
	DBMS_FUZZ_DEPS=1 bash scripts/install-deps.sh
	cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DDBMS_FUZZ=ON -DDBMS_TESTS=OFF $(CMAKE_FLAGS)

fuzz-build: build/fuzz/Makefile
	cmake --build build/fuzz -j $(JOBS) --target dbms_fuzz completion_fuzz

fuzz: fuzz-build
	bash fuzz/run.sh build/fuzz/fuzz/dbms_fuzz -max_total_time=$(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	bash fuzz/run.sh build/fuzz/fuzz/dbms_fuzz -runs=$(FUZZ_RUNS)
	bash fuzz/run.sh build/fuzz/fuzz/completion_fuzz -runs=$(FUZZ_RUNS)

# Completion at the terminal, fuzzed on its own for FUZZ_SECONDS.
fuzz-completion: fuzz-build
	bash fuzz/run.sh build/fuzz/fuzz/completion_fuzz -max_total_time=$(FUZZ_SECONDS)

# Timed workloads against sqlite3; never part of `make test`. BENCH_ARGS passes options through.
bench: release
	DBMS_BENCH_DEPS=1 bash scripts/install-deps.sh
	python3 bench/run.py --dbms build/release/dbms $(BENCH_ARGS)

clean:
	rm -rf build
