# make run   - install what is missing, build, and open the program
# make test  - install what is missing, build the Linux and Windows targets, run every test
# make bench - the benchmarks (not part of make test)
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory

.PHONY: all deps build build-linux build-windows build-windows-tests run test bench clean

all: build

deps:
	@scripts/install-deps.sh

build: build-linux build-windows build-windows-tests

build-linux: deps
	@cmake --preset linux >/dev/null
	@cmake --build --preset linux --parallel $(JOBS)

build-windows: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --parallel $(JOBS)

build-windows-tests: deps
	@cmake --preset windows-tests >/dev/null
	@cmake --build --preset windows-tests --parallel $(JOBS)

run: build-linux
	@scripts/run.sh

test: build
	@scripts/run-tests.sh $(JOBS)

bench: build
	@scripts/install-deps.sh --bench
	@bench/run.sh

clean:
	rm -rf build
