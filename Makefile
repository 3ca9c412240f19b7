# Thin wrapper over the CMake presets.  Every build first installs the
# Debian packages it needs through scripts/install-deps (as root; otherwise
# it prints the command); INSTALL_DEPS=true skips that.
#   make demo   configure, build and run the example application, then the
#               host simulator on 10 s of walking with the default filter and
#               with the smoothing filter, side by side
#   make test   build and run the whole suite in the dev build (with the
#               install test), under AddressSanitizer +
#               UndefinedBehaviorSanitizer and under ThreadSanitizer
#   make bench  optimised build, the benchmarks (reference and fast band side
#               by side) and, where valgrind is installed, the instruction
#               counts per frame of the warp step (bench/callgrind_warp_step.sh)
#               and per batch of the motion filters on moving cameras
#               (bench/callgrind_filter_pass.sh)
#   make fuzz   clang build of the libFuzzer harnesses in build/fuzz, then
#               each harness for FUZZ_SECONDS (default 60) seconds from its
#               corpus in fuzz/corpus, which grows by the inputs that reach
#               new code; crash inputs land in build/fuzz/artifacts
#   make test-arm64
#               cross-build for 64-bit ARM Linux and run the suite under
#               qemu-user
#   make format / make format-check
#               rewrite every C and C++ source in the house style, or only
#               report (and fail on) a difference
#   make lint   clang-tidy (checks in .clang-tidy) and cppcheck over src/,
#               platform/ and tools/ with the compile database of the dev
#               preset; fails on any finding
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PRESETS := dev release asan tsan
INSTALL_DEPS ?= scripts/install-deps

.PHONY: all deps demo test bench fuzz test-arm64 format format-check lint lint-tidy lint-cppcheck clean $(addprefix build-,$(PRESETS)) $(addprefix test-,$(PRESETS))

all: build-dev

# Every preset configures the suite and the simulator; the release preset
# also the benchmarks.  A target-specific value reaches the prerequisites.
DEPS_GROUPS := build test sim
build-release: DEPS_GROUPS += bench
deps:
	$(INSTALL_DEPS) $(DEPS_GROUPS)

# Explicit rules: make never applies pattern rules to phony targets.
$(addprefix build-,$(PRESETS)): build-%: deps
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

$(addprefix test-,$(PRESETS)): test-%: build-%
	ctest --preset $* -j $(JOBS)

demo: build-dev
	./build/dev/examples/eis_example
	@if [ -x build/dev/tools/eis-sim/eis-sim ]; then \
	    echo "== eis-sim, 10 s of walking: the default (action) filter"; \
	    ./build/dev/tools/eis-sim/eis-sim -m walking -d 10 -o build/dev/eis-sim-report/default -q && \
	    echo "== the same motion with the smoothing filter (--filter-mode smooth)" && \
	    ./build/dev/tools/eis-sim/eis-sim -m walking -d 10 --filter-mode smooth -o build/dev/eis-sim-report/smooth -q; \
	else \
	    echo "eis-sim was not built: scripts/install-deps sim lists what it needs"; exit 1; \
	fi

test: test-dev test-asan test-tsan

# Set-up messages would bury the benchmark table; errors still show.
bench: build-release
	EIS_LOG_LEVEL=error ./build/release/bench/eis_bench
	bench/callgrind_warp_step.sh build/release/bench/warp_step_count
	bench/callgrind_filter_pass.sh build/release/bench

# The library is instrumented for coverage and built with the sanitizers;
# only the harnesses are built, so the suite needs no GoogleTest here.  Each
# harness starts from its committed corpus in fuzz/corpus (which make test
# replays) and writes what it finds to build/fuzz/corpus; the inputs among
# those that reach new code are then merged into fuzz/corpus, ready to be
# committed.
FUZZ_SECONDS ?= 60
FUZZ_OPTIONS := -timeout=20 -max_len=4096 -len_control=0
FUZZERS := setup_fuzz frame_fuzz
FUZZ_FLAGS := -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
fuzz:
	$(INSTALL_DEPS) fuzz
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	    -DCMAKE_CXX_COMPILER=clang++ -DEIS_BUILD_FUZZ=ON -DEIS_BUILD_TESTS=OFF \
	    -DEIS_BUILD_TOOLS=OFF -DEIS_WERROR=ON \
	    "-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" \
	    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
	    "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target $(FUZZERS)
	mkdir -p build/fuzz/artifacts
	set -e; for f in $(FUZZERS); do \
	    mkdir -p build/fuzz/corpus/$$f; \
	    ./build/fuzz/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) $(FUZZ_OPTIONS) \
	        -artifact_prefix=build/fuzz/artifacts/$$f- build/fuzz/corpus/$$f fuzz/corpus/$$f; \
	    ./build/fuzz/fuzz/$$f -merge=1 $(FUZZ_OPTIONS) fuzz/corpus/$$f build/fuzz/corpus/$$f \
	        >build/fuzz/$$f-merge.log 2>&1; \
	    echo "$$f: $$(ls fuzz/corpus/$$f | wc -l) inputs in fuzz/corpus/$$f"; \
	done

# GoogleTest is built from Debian's sources for the target first.
ARM64_GTEST := build/arm64-gtest
test-arm64:
	$(INSTALL_DEPS) cross
	cmake -S /usr/src/googletest -B $(ARM64_GTEST)/build -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	    -DCMAKE_INSTALL_PREFIX=$(CURDIR)/$(ARM64_GTEST)/prefix >/dev/null
	cmake --build $(ARM64_GTEST)/build -j $(JOBS) >/dev/null
	cmake --install $(ARM64_GTEST)/build >/dev/null
	cmake --preset arm64 >/dev/null
	cmake --build --preset arm64 -j $(JOBS)
	ctest --preset arm64 -j $(JOBS)

# Every C and C++ source of the tree, tracked or about to be (new files not
# ignored count too, so a file is checked before its first commit);
# .clang-format holds the style.
FORMAT_FILES = $(shell git ls-files --cached --others --exclude-standard '*.c' '*.cpp' '*.h')
format:
	@clang-format -i $(FORMAT_FILES)
	@echo "clang-format: $(words $(FORMAT_FILES)) files in the house style"
format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)
	@echo "clang-format: $(words $(FORMAT_FILES)) files checked, no difference"

# Static analysis.  Both tools read the compile database that configuring the
# dev preset writes; clang-tidy runs one process per file, JOBS at a time.
LINT_DB := build/dev
lint: lint-tidy lint-cppcheck
lint-tidy lint-cppcheck: DEPS_GROUPS += lint
lint-tidy lint-cppcheck: deps
# Each file's diagnostics are printed in one piece, without clang-tidy's
# count of suppressed warnings.
LINT_SOURCES = $(shell git ls-files --cached --others --exclude-standard 'src/*.cpp' 'platform/*.c' 'tools/*.cpp')
lint-tidy:
	cmake --preset dev >/dev/null
	@echo "clang-tidy over $(words $(LINT_SOURCES)) files"
	@printf '%s\n' $(LINT_SOURCES) | xargs -P $(JOBS) -n 1 sh -c \
	    'out=$$(clang-tidy -p $(LINT_DB) --quiet "$$0" 2>&1); rc=$$?; \
	     msg=$$(printf "%s\n" "$$out" | grep -v -E "^[0-9]+ warnings? generated\.$$"); \
	     [ -z "$$msg" ] || printf "%s\n" "$$msg"; exit $$rc'
# Suppressed for the whole tree:
#   missingIncludeSystem  cppcheck needs no system headers to judge the code.
#   memsetClassFloat      records are cleared with memset: the library assumes
#                         IEEE 754, where all-zero bytes are +0.0.
lint-cppcheck:
	cmake --preset dev >/dev/null
	cppcheck --project=$(LINT_DB)/compile_commands.json --quiet -j $(JOBS) \
	    $(foreach d,src platform tools,--file-filter='$(d)/*') \
	    --enable=warning,performance,portability --std=c++20 \
	    --library=posix --library=googletest --inline-suppr --error-exitcode=1 \
	    --suppress=missingIncludeSystem --suppress=memsetClassFloat

clean:
	rm -rf build
