# Thin wrapper around the CMake build. `make test` is what CI runs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
RELEASE_BUILD ?= build-release
CLANG_BUILD ?= build-clang
JOBS       ?= $(shell nproc)
DEMO       ?= wavelark
CMAKE_GEN  := -G Ninja
# Our own builds stop on warnings; a plain CMake build (a user's, a packager's) does not.
CMAKE_OPTS := $(CMAKE_GEN) -DRF_WERROR=ON

FUZZ_BUILD ?= build-fuzz
# Seconds per fuzz target: `make fuzz` runs each target this long, `make test-fuzz` (CI) less.
FUZZ_SECONDS    ?= 15
FUZZ_CI_SECONDS ?= 10
SOAK_MINUTES    ?= 10

.PHONY: all deps configure build build-release build-clang test test-fast test-asan test-tsan \
	test-fuzz fuzz fuzz-build soak demo bench clean

all: build

deps:
	bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_OPTS) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Everything: install packages, build, run every test, then the pure C++ tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded parts (serial link, job
# runner, windows) under ThreadSanitizer.
test: deps
	$(MAKE) test-fast
	$(MAKE) test-asan
	$(MAKE) test-tsan
	$(MAKE) test-fuzz

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_OPTS) -DCMAKE_BUILD_TYPE=Debug \
	  -DRF_WITH_QT=OFF -DRF_BENCH=OFF -DRF_SANITIZE=ON

test-asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The tests labelled "threads" (serial link, job runner, the QtTest programs), built with
# ThreadSanitizer. Qt is not built with it: memory accesses that Qt's own libraries make through
# the sanitizer's interceptors (malloc, free, memcpy) are not checked
# (ignore_noninstrumented_modules), and tests/tsan.supp may name races inside Qt's code only.
$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_OPTS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRF_WITH_QT=ON -DRF_BENCH=OFF -DRF_TSAN=ON

test-tsan: $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target rf_threads_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 \
	  suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L threads

# A user's build: Release, warnings not fatal, nothing but CMake's defaults.
build-release: deps
	cmake -S . -B $(RELEASE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# Everything built with Clang, warnings as errors.
build-clang: deps
	CC=clang CXX=clang++ cmake -S . -B $(CLANG_BUILD) $(CMAKE_OPTS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(CLANG_BUILD) -j $(JOBS)

# Fuzzing (Clang, libFuzzer): every target replays its seed corpus and what earlier runs found
# (in $(FUZZ_BUILD)/corpus, never in the repository), then fuzzes for the set time, one target
# at a time at the lowest priority.
$(FUZZ_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DRF_WITH_QT=OFF -DRF_BENCH=OFF -DRF_FUZZ=ON

fuzz-build: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: deps fuzz-build
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-fuzz: fuzz-build
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_CI_SECONDS)

# Long run against the simulators with random faults; prints memory and handle figures.
soak: build
	$(BUILD)/tests/reliability/soak $(SOAK_MINUTES)

demo: deps build
	bash scripts/demo.sh $(BUILD) $(DEMO)

bench: deps
	cmake -S . -B $(BUILD) $(CMAKE_OPTS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRF_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(RELEASE_BUILD) $(CLANG_BUILD) $(FUZZ_BUILD)
