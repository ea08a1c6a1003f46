# Entry point of the project. `make demo` runs the status report of the default simulated
# system; `make test` builds and tests the x86-64 and the 32-bit x86 configurations.

BUILD     ?= build
BUILD_M32 ?= build-m32
BUILD_TSAN ?= build-tsan
BUILD_RELEASE ?= build-release
BUILD_FUZZ ?= build-fuzz
# How long `make fuzz` runs each fuzz target, and `make test` over the seed corpora.
FUZZ_SECONDS ?= 120
FUZZ_TEST_SECONDS ?= 4
PREFIX    ?= /usr/local
DESTDIR   ?=
JOBS      ?= $(shell nproc)
CMAKE     ?= cmake
CTEST     ?= ctest

TEST_FLAGS = -DCMAKE_BUILD_TYPE=Debug -DZARN_WERROR=ON -DZARN_SANITIZE=ON
# What gets installed: optimised, no sanitizers, the test build's warning set, no test tree.
RELEASE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DZARN_WERROR=ON -DZARN_TESTS=OFF
CTEST_ARGS = --output-on-failure -j $(JOBS) --timeout 600

.PHONY: all deps build build-m32 build-tsan build-release build-fuzz test test-native test-m32 \
        test-tsan test-install test-fuzz fuzz install demo bench format clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD) $(TEST_FLAGS)

build: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)

$(BUILD_M32)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD_M32) $(TEST_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/m32.cmake

build-m32: $(BUILD_M32)/CMakeCache.txt
	$(CMAKE) --build $(BUILD_M32) -j $(JOBS)

# Thread tests (label "threads") run once more under ThreadSanitizer.
$(BUILD_TSAN)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=Debug -DZARN_WERROR=ON -DZARN_TSAN=ON

build-tsan: $(BUILD_TSAN)/CMakeCache.txt
	$(CMAKE) --build $(BUILD_TSAN) -j $(JOBS)

# The installed tree is a separate release build; the test build is never installed.
$(BUILD_RELEASE)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD_RELEASE) $(RELEASE_FLAGS)

build-release: $(BUILD_RELEASE)/CMakeCache.txt
	$(CMAKE) --build $(BUILD_RELEASE) -j $(JOBS)

install: deps build-release
	DESTDIR=$(DESTDIR) $(CMAKE) --install $(BUILD_RELEASE) --prefix $(PREFIX)

test-native: build
	$(CTEST) --test-dir $(BUILD) $(CTEST_ARGS)

test-m32: build-m32
	$(CTEST) --test-dir $(BUILD_M32) $(CTEST_ARGS)

test-tsan: build-tsan
	$(CTEST) --test-dir $(BUILD_TSAN) $(CTEST_ARGS) -L threads --no-tests=ignore

test: deps
	$(MAKE) test-native
	$(MAKE) test-m32
	$(MAKE) test-tsan
	$(MAKE) test-install
	$(MAKE) test-fuzz

# The fuzz targets: libFuzzer programs built with clang and the address and undefined-
# behaviour sanitizers, in a tree of their own.
$(BUILD_FUZZ)/CMakeCache.txt:
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_C_FLAGS=-gline-tables-only -DCMAKE_CXX_FLAGS=-gline-tables-only \
	    -DZARN_FUZZ=ON -DZARN_TESTS=OFF

build-fuzz: $(BUILD_FUZZ)/CMakeCache.txt
	$(CMAKE) --build $(BUILD_FUZZ) --target fuzz_targets -j $(JOBS)

# A few seconds per target from its seed corpus.
test-fuzz: build-fuzz
	bash scripts/fuzz.sh $(BUILD_FUZZ) $(FUZZ_TEST_SECONDS)

# FUZZ_SECONDS per target (make fuzz FUZZ_SECONDS=600).
fuzz: deps build-fuzz
	bash scripts/fuzz.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# Installs the release build into a staged prefix and builds the README's example against it.
test-install: build-release
	bash tests/install/install_check.sh $(BUILD_RELEASE)

demo: deps build
	@bash scripts/demo.sh $(BUILD)

bench: deps
	$(CMAKE) -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DZARN_BENCH=ON -DZARN_TESTS=OFF
	$(CMAKE) --build $(BUILD)-bench -j $(JOBS)
	@bash scripts/bench.sh $(BUILD)-bench

format:
	@git ls-files '*.c' '*.cpp' '*.h' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_M32) $(BUILD_TSAN) $(BUILD_RELEASE) $(BUILD_FUZZ) $(BUILD)-bench
