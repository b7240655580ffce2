# The two commands of the README. Each one installs what is missing, then builds.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: run test test-busy test-sanitize setup configure build bench clean format

run: build
	./$(BUILD_DIR)/src/quillovane

# The ordinary suite, the one to run before a commit. The tests labelled busy load
# every core themselves for a quarter of an hour: they run with test-busy.
test: build
	./scripts/run-tests.sh $(BUILD_DIR) --output-on-failure -j $(JOBS) -LE busy

# The tests labelled busy (fifty quits right after a dictation, every core loaded),
# then the real-window tests again, three rounds, with every core kept busy.
test-busy: build
	./scripts/run-busy-repeats.sh $(BUILD_DIR) 3

# The whole suite again in a build of its own under AddressSanitizer (leaks
# included) and UndefinedBehaviorSanitizer: any report fails the test it came from.
# The tests labelled busy (fifty quits under a load of their own) are left to
# test-busy: they look for a race under load and take a quarter of an hour
# uninstrumented, beyond what CI can spend on them twice.
test-sanitize: setup
	cmake -S . -B $(BUILD_DIR)-sanitize -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILLOVANE_SANITIZE=ON
	cmake --build $(BUILD_DIR)-sanitize -j $(JOBS)
	./scripts/run-tests.sh $(BUILD_DIR)-sanitize --output-on-failure -j $(JOBS) -LE busy

setup:
	./scripts/deps.sh
	./scripts/fetch-whisper.sh
	./scripts/fetch-icons.sh

configure: setup
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

bench: setup
	cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLOVANE_BUILD_BENCH=ON
	cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target benchmarks
	rm -rf $(BUILD_DIR)-bench/results && mkdir -p $(BUILD_DIR)-bench/results
	set -e; for b in $(BUILD_DIR)-bench/bench/Bench*; do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  QT_QPA_PLATFORM=offscreen "$$b" --benchmark_out="$(BUILD_DIR)-bench/results/$$(basename $$b).json" \
	    --benchmark_out_format=json; \
	done
	python3 scripts/bench-summary.py $(BUILD_DIR)-bench/results

format:
	./scripts/format.sh

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-sanitize
