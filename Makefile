# Entry points for a fresh machine: `make demo`, `make test`, `make bench`.
BUILD      ?= build
BUILD_SAN  ?= build-san
BUILD_TSAN ?= build-tsan
BUILD_FUZZ ?= $(BUILD_SAN)
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 3
# Tests that run threads or are documented as safe to run concurrently carry one of these words.
TSAN_FILTER ?= *Concurrent*:*Thread*:*Parallel*:*Pool*
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G "Unix Makefiles"

# Debian packages the build, the tests and the tools need.
DEPS := cmake g++ make pkg-config libcminpack-dev libkissfft-dev libfftw3-single3 \
        libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libpng-dev \
        python3 python3-numpy python3-pytest python3-pip python3-setuptools valgrind clang-14 libclang-rt-14-dev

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

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# One clang tree with AddressSanitizer, UndefinedBehaviorSanitizer and coverage instrumentation
# builds both the test programs and the fuzz programs, so the library is instrumented once.
# Sanitizer builds keep line tables only: reports need file and line, nobody steps through them.
SAN_CMAKE := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
             -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

build-asan: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD_SAN) $(CMAKE_GEN) $(SAN_CMAKE) \
	  -DQX_SANITIZE=address,undefined -DQX_FUZZ=ON >/dev/null
	cmake --build $(BUILD_SAN) -j $(JOBS)

build-fuzz: build-asan

test-asan: build-asan
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE nosan

# ThreadSanitizer builds only the test programs that hold thread tests; the release programs
# list them (--gtest_list_tests with the same filter), so a new thread test is found by itself.
build-tsan: build
	cmake -S . -B $(BUILD_TSAN) $(CMAKE_GEN) $(SAN_CMAKE) -DQX_SANITIZE=thread >/dev/null
	@set -e; progs=""; for t in $(BUILD)/tests/qx_test_*; do \
	  [ -x $$t ] || continue; \
	  if $$t --gtest_list_tests --gtest_filter='$(TSAN_FILTER)' | grep -q '^  '; then progs="$$progs $${t##*/}"; fi; \
	done; \
	echo "$$progs" > $(BUILD_TSAN)/thread-test-programs; \
	echo "thread tests in:$$progs"; \
	if [ -n "$$progs" ]; then cmake --build $(BUILD_TSAN) -j $(JOBS) --target $$progs; fi

test-tsan: build-tsan
	@set -e; for p in $$(cat $(BUILD_TSAN)/thread-test-programs); do \
	  TSAN_OPTIONS=halt_on_error=1 $(BUILD_TSAN)/tests/$$p --gtest_filter='$(TSAN_FILTER)' --gtest_brief=1; \
	done

fuzz: build-fuzz
	sh fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

fuzz-smoke: build-fuzz
	sh fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SMOKE_SECONDS)

# The stages in order, each timed; the times are printed at the end, also after a failure.
TEST_STAGES := test-release test-asan test-tsan fuzz-smoke
test:
	@times=""; rc=0; for s in $(TEST_STAGES); do \
	  t0=$$(date +%s); $(MAKE) --no-print-directory $$s || rc=$$?; t=$$(( $$(date +%s) - t0 )); \
	  times="$$times$$(printf '  %-13s %3d:%02d' $$s $$((t / 60)) $$((t % 60)))\n"; \
	  [ $$rc -eq 0 ] || break; \
	done; \
	printf "stage times (min:s):\n$$times"; exit $$rc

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
