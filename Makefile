# make run     - install what the Linux program needs, build it, open the window
#                (the console twin when no display can be opened)
# make package - the .deb and the Windows zip, into build/packages/
# make test    - install everything, build every target and package, run every test
# make bench   - the benchmarks (not part of make test)
# make fuzz    - each fuzz target for FUZZ_SECONDS (default 300) instead of make test's seconds
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)

.PHONY: all run build build-release build-linux build-windows build-windows-tests build-sanitize build-fuzz package \
	test bench fuzz clean
FUZZ_SECONDS ?= 300

all: build

build-release:
	@scripts/install-deps.sh run
	@cmake --preset release >/dev/null
	@cmake --build --preset run

run: build-release
	@scripts/run.sh

build-linux:
	@scripts/install-deps.sh test
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux

build-windows:
	@scripts/install-deps.sh windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows

build-windows-tests: build-windows
	@scripts/install-deps.sh test
	@cmake --preset windows-tests >/dev/null
	@cmake --build --preset windows-tests

# The Linux tests under AddressSanitizer and UndefinedBehaviorSanitizer.
build-sanitize:
	@scripts/install-deps.sh test
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize

build-fuzz:
	@scripts/install-deps.sh test
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz

build: build-linux build-windows build-windows-tests build-sanitize build-fuzz

# The packages' own tests build them first (a fixture that calls this).
package:
	@scripts/install-deps.sh package
	@scripts/package.sh

test: build
	@scripts/run-tests.sh $(JOBS)

# Only what the benchmarks run, not the tests.
bench: build-windows
	@scripts/install-deps.sh bench
	@cmake --preset linux >/dev/null
	@cmake --build --preset bench
	@bench/run.sh

fuzz: build-fuzz
	@for target in command_line number_text json_string conditions baseline samples_csv; do \
	    options=""; [ $$target = number_text ] && options=-max_len=8; \
	    tests/fuzz/run_fuzzer.sh build/fuzz/tests/fuzz/fuzz_$$target tests/fuzz/corpus/$$target \
	        build/fuzz/tests/fuzz/found/$$target $(FUZZ_SECONDS) $$options || exit 1; \
	done

clean:
	rm -rf build
