# Thin wrapper around the CMake build. `make test` is what CI runs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
DEMO       ?= wavelark
CMAKE_GEN  := -G Ninja

FUZZ_BUILD ?= build-fuzz
# Seconds per fuzz target: `make fuzz` runs each target this long, `make test-fuzz` (CI) less.
FUZZ_SECONDS    ?= 15
FUZZ_CI_SECONDS ?= 10
SOAK_MINUTES    ?= 10

.PHONY: all deps configure build test test-fast test-asan test-fuzz fuzz fuzz-build soak demo \
  bench clean

all: build

deps:
	bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Everything: install packages, build, run every test, then the pure C++ tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	$(MAKE) test-fast
	$(MAKE) test-asan
	$(MAKE) test-fuzz

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DRF_WITH_QT=OFF -DRF_BENCH=OFF -DRF_SANITIZE=ON

test-asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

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
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRF_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
