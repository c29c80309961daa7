# make run     - install what the Linux program needs, build it, open the window
#                (the console twin when no display can be opened)
# make package - the .deb and the Windows zip, into build/packages/
# make test    - install everything, build every target and package, run every test
# make bench   - the benchmarks (not part of make test)
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all run build build-release build-linux build-windows build-windows-tests package test bench clean

all: build

build-release:
	@scripts/install-deps.sh run
	@cmake --preset release >/dev/null
	@cmake --build --preset release --parallel $(JOBS) --target sleep-accuracy sleep-accuracy-cli

run: build-release
	@scripts/run.sh

build-linux:
	@scripts/install-deps.sh test
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux --parallel $(JOBS)

build-windows:
	@scripts/install-deps.sh windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --parallel $(JOBS)

build-windows-tests: build-windows
	@scripts/install-deps.sh test
	@cmake --preset windows-tests >/dev/null
	@cmake --build --preset windows-tests --parallel $(JOBS)

build: build-linux build-windows build-windows-tests

package: build-windows
	@scripts/install-deps.sh package
	@cmake --preset release >/dev/null
	@cmake --build --preset release --parallel $(JOBS)
	@scripts/package.sh

test: build package
	@scripts/run-tests.sh $(JOBS)

bench: build
	@scripts/install-deps.sh bench
	@bench/run.sh

clean:
	rm -rf build
