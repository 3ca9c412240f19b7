# Thin wrapper over the CMake presets.
#   make demo   configure, build and run the example application
#   make test   build and run the whole suite in the dev build, under
#               AddressSanitizer + UndefinedBehaviorSanitizer and under
#               ThreadSanitizer
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all demo test test-dev test-asan test-tsan bench clean

all: build-dev

build-%:
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

demo: build-dev
	./build/dev/examples/eis_example

test-%: build-%
	ctest --preset $* -j $(JOBS)

test: test-dev test-asan test-tsan

bench: build-release
	./build/release/bench/eis_bench

clean:
	rm -rf build
