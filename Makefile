# Entry points for a fresh machine: `make demo`, `make test`, `make bench`.
BUILD      ?= build
BUILD_SAN  ?= build-asan
BUILD_TSAN ?= build-tsan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 3
# Tests that run threads or are documented as safe to run concurrently carry one of these words.
TSAN_FILTER ?= *Concurrent*:*Thread*:*Parallel*:*Pool*
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G "Unix Makefiles"

# Debian packages the build, the tests and the tools need.
DEPS := cmake g++ make pkg-config libcminpack-dev libkissfft-dev libfftw3-single3 \
        libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libpng-dev \
        python3 python3-numpy python3-scipy python3-pytest python3-pip python3-setuptools valgrind clang-14 libclang-rt-14-dev

.PHONY: all deps build build-asan build-tsan build-fuzz test test-release test-asan test-tsan \
        fuzz fuzz-smoke bench demo clean install

all: build

# Installs only what is missing; apt-get update runs only when something must be installed.
deps:
	@missing=""; for p in $(DEPS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -q && apt-get install -y -q --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(BUILD_SAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_SANITIZE=address,undefined >/dev/null
	cmake --build $(BUILD_SAN) -j $(JOBS)

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE nosan

# The thread tests of every test program, under ThreadSanitizer.
build-tsan: deps
	cmake -S . -B $(BUILD_TSAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_SANITIZE=thread >/dev/null
	cmake --build $(BUILD_TSAN) -j $(JOBS)

test-tsan: build-tsan
	@set -e; for t in $(BUILD_TSAN)/tests/qx_test_*; do \
	  [ -x $$t ] || continue; \
	  TSAN_OPTIONS=halt_on_error=1 $$t --gtest_filter='$(TSAN_FILTER)' --gtest_brief=1; \
	done

build-fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQX_SANITIZE=address,undefined -DQX_FUZZ=ON >/dev/null
	cmake --build $(BUILD_FUZZ) -j $(JOBS)

fuzz: build-fuzz
	sh fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

fuzz-smoke: build-fuzz
	sh fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SMOKE_SECONDS)

test: test-release test-asan test-tsan fuzz-smoke

bench: build
	cmake --build $(BUILD) --target qx_bench -j $(JOBS)
	$(BUILD)/bench/qx_bench

# The evaluation of a simulated measurement; plots and tables go to demo-output/.
demo: build
	$(BUILD)/tools/qx demo --output demo-output

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD_FUZZ)
