# Two commands for people: `make run` and `make test`. Both install what is missing first.
# `make run` builds only the program; `make test` the program and its tests; `make bench` the
# benchmarks too.
# `make test-sanitize` and `make fuzz` guard the code further (CI runs them after `make test`).
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The sanitizer build: Clang, AddressSanitizer + UndefinedBehaviorSanitizer, the fuzz targets as
# libFuzzer programs, no benchmarks. It compiles everything again, in its own folder, at -O1
# with line tables only: the sanitizers find the same faults and name file and line, and the
# build takes far less time than at -O2 -g.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DQUARRYSTONE_SANITIZE=ON -DQUARRYSTONE_FUZZ=ON -DQUARRYSTONE_BUILD_BENCH=OFF \
	-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
# Test programs at once: most of their time is spent waiting on a loopback server or a child
# program, so a third one keeps both cores busy.
TEST_JOBS ?= 3
# A test program that fails is run once more before the run counts it as failed, and both
# runs' output is shown: a loaded machine can starve a loopback server of its time slice.
# A program that fails twice fails the run.
TEST_REPEAT ?= --repeat until-pass:2
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test bench package sanitize-build test-sanitize fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

# The program and its translations are all scripts/run needs; the tests and benchmarks are
# most of the build's time.
run: configure
	@cmake --build $(BUILD) --target quarrystone translations
	@scripts/run "$(BUILD)"

test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout 600 -j$(TEST_JOBS) $(TEST_REPEAT)

bench: build
	@cmake --build $(BUILD) --target benchmarks
	@bench/run "$(BUILD)"

# A .deb of the program in $(BUILD): quarrystone_<version>_<arch>.deb
package: build
	@cd $(BUILD) && cpack -G DEB
sanitize-build: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja $(CMAKE_FLAGS) $(SANITIZE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_BUILD)

test-sanitize: sanitize-build
	@cd $(SANITIZE_BUILD) && ctest --output-on-failure --timeout 900 -j$(TEST_JOBS) $(TEST_REPEAT)

fuzz: sanitize-build
	@scripts/fuzz "$(SANITIZE_BUILD)" "$(FUZZ_SECONDS)"

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
