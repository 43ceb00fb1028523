# Two commands for everyone: `make demo` and `make test`. Both install the
# Debian packages they need first, then drive CMake.

JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_DIR ?= build/sanitize
FUZZ_DIR ?= build/fuzz
FUZZ_SECONDS ?= 180
# The longest fuzz input: past every reader's line limit (255 characters in
# configuration files and language sources, 511 in syntax definitions,
# 4096-byte read blocks); the converter's inputs also past its limit on one
# source line (1 MiB).
FUZZ_MAX_LEN ?= 16384
FUZZ_CONVERT_MAX_LEN ?= 1200000

BUILD_PACKAGES = cmake g++ make ninja-build pkg-config libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev libsodium-dev libsdl2-dev libpng-dev console-data console-setup-linux
TEST_PACKAGES = tmux python3 xvfb xauth xdotool
FUZZ_PACKAGES = clang libclang-rt-14-dev
BENCH_PACKAGES = gettext python3 xvfb xauth

.PHONY: all demo test build bench fuzz packages clean

all: build

packages:
	@tools/install-packages $(BUILD_PACKAGES)

# The programs and the demo installation, in build/bin and build/demo.
build: packages
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCNC_TESTS=OFF -DCNC_BENCH=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	@if [ -x $(BUILD_DIR)/bin/lobby ]; then \
	  cd $(BUILD_DIR)/demo && exec ../bin/lobby; \
	else \
	  echo "The launcher (lobby) is not built yet. The demo installation so far is in $(BUILD_DIR)/demo:"; \
	  ls $(BUILD_DIR)/demo; \
	fi

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test: packages
	@tools/install-packages $(TEST_PACKAGES)
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCNC_SANITIZE=ON -DCNC_WERROR=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

# Benchmarks: language compiler against msgfmt, lookups, configuration,
# terminal output, the launcher's start and program chain (through a
# stand-in module) beside the setup program's start and its generation of
# the four configuration files, the program buffer beside cp, the program
# converter beside awk, the CNC keyboard's key latency, a tablet
# streaming at its line rate on a pseudo-terminal, the display backends of
# the graphics raster and the graphics drivers per adapter (lines, text,
# frames to the terminal view and the window). Each finds what it needs
# in the build directory and its demo
# installation.
bench: packages
	@tools/install-packages $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCNC_TESTS=OFF -DCNC_BENCH=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	$(BUILD_DIR)/bench/foundation_bench
	bench/compile_vs_msgfmt.sh $(BUILD_DIR)
	RECORD_BENCH_DIR=$(BUILD_DIR) $(BUILD_DIR)/bench/record_bench
	$(BUILD_DIR)/bench/terminal_bench </dev/null
	bench/chain_timing.py $(BUILD_DIR)
	cd $(BUILD_DIR) && bench/progbuf_bench
	$(BUILD_DIR)/bench/convert_bench
	$(BUILD_DIR)/bench/serial_bench
	$(BUILD_DIR)/bench/tablet_bench
	xvfb-run -a $(BUILD_DIR)/bench/raster_view_bench
	xvfb-run -a $(BUILD_DIR)/bench/graphics_bench

# Runs every fuzz target for FUZZ_SECONDS seconds, starting from its seed
# corpus and one seed of a single line just shorter than the longest input
# (libFuzzer alone would take long to grow an input that far).
fuzz: packages
	@tools/install-packages $(FUZZ_PACKAGES)
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCNC_FUZZ=ON -DCNC_TESTS=OFF -DCNC_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@for target in $$(ls fuzz/corpus); do \
	  echo "== $$target"; \
	  corpus=$(FUZZ_DIR)/corpus/$$target; \
	  mkdir -p $$corpus; \
	  case $$target in convert_fuzz) max_len=$(FUZZ_CONVERT_MAX_LEN);; *) max_len=$(FUZZ_MAX_LEN);; esac; \
	  { printf 'N10 X'; head -c $$((max_len - 64)) /dev/zero | tr '\0' '9'; printf '\n'; } > $$corpus/long-line; \
	  $(FUZZ_DIR)/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -max_len=$$max_len -print_final_stats=1 \
	    $$corpus fuzz/corpus/$$target || exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR)
