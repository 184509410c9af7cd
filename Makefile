# Set-up and everyday commands. Every target installs what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 20
CMAKE_GEN  := -G Ninja

.PHONY: all deps build test test-fast test-asan lint run screenshots bench fuzz fuzz-long deb clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Every test, the format and static checks, then the tests again under
# AddressSanitizer and UBSan.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) lint
	$(MAKE) test-asan

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DDICORUM_SANITIZE=ON -DDICORUM_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -LE no-asan

# clang-format check of every file, clang-tidy (.clang-tidy) of the sources.
lint: build
	@scripts/lint $(BUILD) $(JOBS)

run: build
	@scripts/run-sample $(BUILD)

# The editor's windows as PNG files (main window at device pixel ratios 1 and
# 2, the dropped-down title list, options, progress, about), drawn offscreen
# on the sample dictionary.
SCREENSHOT_DIR ?= doc/screenshots
screenshots: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/scrivano-shots $(SCREENSHOT_DIR) doc/sample/sample.qds

bench: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DDICORUM_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@scripts/run-benchmarks $(BENCH_BUILD)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DDICORUM_FUZZ=ON -DDICORUM_TESTS=OFF -DDICORUM_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Every target for ten minutes, one after the other (about an hour and a half:
# run it in the background). One target: scripts/run-fuzzers build-fuzz 600 NAME.
fuzz-long:
	$(MAKE) fuzz FUZZ_SECONDS=600

# The Debian package of the three programs, the manual, the manual pages, the
# desktop entry, the icons and the bash completion, in $(BUILD)/package/;
# lintian checks it and fails on errors.
deb: build
	cd $(BUILD) && cpack -G DEB -B package
	lintian --fail-on error $(BUILD)/package/scrivano_*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
