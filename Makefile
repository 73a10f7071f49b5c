# The two set-up commands of the README: `make serve` and `make test`.
JOBS ?= $(shell nproc)
PORT ?= 8080
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 1

.PHONY: bootstrap build test serve clean format fuzz fuzz-ci

bootstrap:
	@scripts/bootstrap.sh

$(BUILD)/CMakeCache.txt: | bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | bootstrap
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BENCH=OFF

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, then every unit and e2e test.
# The release build's platform tests run too: its text and name scans read past a short text's
# end within the page, where the sanitizer build copies.
test: bootstrap $(ASAN_BUILD)/CMakeCache.txt $(BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure --no-tests=error
	cmake --build $(BUILD) -j $(JOBS) --target platform_tests ostrel-sample-data
	$(BUILD)/bin/platform_tests
	@FUZZ_BUILD_JOBS=$(JOBS) scripts/fuzz.sh ci $(FUZZ_BUILD)

# The parsers' libFuzzer targets (clang, own build directory): each FUZZ_SECONDS long,
# FUZZ_PARALLEL at once; the corpus grows in $(FUZZ_BUILD)/corpus.
fuzz: bootstrap
	@FUZZ_BUILD_JOBS=$(JOBS) scripts/fuzz.sh run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

# What CI runs: every target 10 s on its seed corpus alone.
fuzz-ci: bootstrap
	@FUZZ_BUILD_JOBS=$(JOBS) scripts/fuzz.sh ci $(FUZZ_BUILD)

# Only what serving needs: the platform and service libraries, the host, the sample-data tool.
SERVE_TARGETS := ostrel-platform ostrel-system ostrel-host ostrel-sample-data

serve: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(SERVE_TARGETS)
	@scripts/serve.sh $(BUILD) $(PORT)

# Benchmark drivers: `make bench-NAME` runs bench/NAME and prints its ratio last.
bench-%: build
	@scripts/bench.sh $(BUILD) $*

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
