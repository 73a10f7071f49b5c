# The two set-up commands of the README: `make serve` and `make test`.
JOBS ?= $(shell nproc)
PORT ?= 8080
BUILD := build
ASAN_BUILD := build-asan

.PHONY: bootstrap build test serve clean format

bootstrap:
	@scripts/bootstrap.sh

$(BUILD)/CMakeCache.txt: | bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | bootstrap
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BENCH=OFF

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, then every unit and e2e test.
test: bootstrap $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure --no-tests=error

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
	rm -rf $(BUILD) $(ASAN_BUILD)
