# SPDX-License-Identifier: MIT
# Entry points for a fresh machine: `make demo`, `make test`, `make bench`.
BUILD      ?= build
BUILD_SAN  ?= build-san
BUILD_TSAN ?= build-tsan
BUILD_TIDY ?= build-tidy
BUILD_FUZZ ?= $(BUILD_SAN)
VENV       ?= .venv
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 3
# Tests that run threads or are documented as safe to run concurrently carry one of these words.
TSAN_FILTER ?= *Concurrent*:*Thread*:*Parallel*:*Pool*
JOBS       ?= $(shell nproc)
# `make test` runs the format check first (seconds), so a badly formatted change fails fast.
FORMAT_CHECK ?= 1
# Extra options for every tree, for example CMAKE_ARGS=-DQX_CCACHE=ON.
CMAKE_ARGS ?=
CMAKE_GEN  := -G "Unix Makefiles" $(CMAKE_ARGS)

# Debian packages the build, the tests and the tools need.
DEPS := cmake g++ make pkg-config libcminpack-dev libkissfft-dev libfftw3-single3 \
        libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev \
        libcairo2-dev fonts-dejavu-core libhdf5-dev \
        python3 python3-numpy python3-pytest python3-pip python3-setuptools valgrind clang-14 libclang-rt-14-dev \
        python3-venv python3-wheel python3-scipy python3-h5py python3-matplotlib python3-dask \
        python3-distributed libisospec++-dev

.PHONY: all deps build build-asan build-tsan build-fuzz test test-release test-asan test-tsan \
        fuzz fuzz-smoke bench demo clean install python test-python docs docs-deps lint lint-deps \
        format-check tidy spdx

all: build

# Installs only what is missing; apt-get update runs only when something must be installed.
define install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -q && apt-get install -y -q --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(DEPS))

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# One clang tree with AddressSanitizer, UndefinedBehaviorSanitizer and coverage instrumentation
# builds both the test programs and the fuzz programs, so the library is instrumented once.
# Sanitizer builds keep line tables only: reports need file and line, nobody steps through them.
# -O1 is the sanitizers' own advice: reports stay exact and the build is far quicker than -O2.
SAN_CMAKE := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
             -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"

build-asan: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD_SAN) $(CMAKE_GEN) $(SAN_CMAKE) \
	  -DQX_SANITIZE=address,undefined -DQX_FUZZ=ON >/dev/null
	cmake --build $(BUILD_SAN) -j $(JOBS)

build-fuzz: build-asan

test-asan: build-asan
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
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

# The Python package as a user gets it, offline: a fresh virtual environment of Debian's
# interpreter that sees Debian's numpy, dask, h5py and the rest, the package built (which
# compiles the library) and installed into it, and its tests run from outside the source tree.
python: deps
	/usr/bin/python3 -m venv --clear --system-site-packages $(VENV)
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(if $(PY_CMAKE_TREE),QXTOOLS_CMAKE_TREE=$(PY_CMAKE_TREE)) \
	  $(VENV)/bin/python -m pip install -q --no-build-isolation --no-index ./python
	@tmp=$$(mktemp -d) && cd $$tmp && \
	  env -u PYTHONPATH -u QXTOOLS_LIBRARY QXTOOLS_TEST_INSTALLED=1 PYTHONDONTWRITEBYTECODE=1 \
	  $(abspath $(VENV))/bin/python -m pytest -q -p no:cacheprovider $(CURDIR)/python/tests; \
	  rc=$$?; rm -rf $$tmp; exit $$rc

# In `make test` the wheel takes the library of the release tree instead of compiling it again.
test-python: build
	$(MAKE) --no-print-directory python PY_CMAKE_TREE=$(abspath $(BUILD))

# The stages in order, each timed; the times are printed at the end, also after a failure.
TEST_STAGES := $(if $(filter 1,$(FORMAT_CHECK)),format-check) test-release test-python test-asan test-tsan fuzz-smoke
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

# ---- API reference: the header's comments through Doxygen, the Python docstrings through pydoc ----
# Doxygen is needed only here, so plain `make deps` does not install it.
DOCS_DEPS := doxygen python3 python3-numpy
DOCS_OUT  ?= $(BUILD)/docs

docs-deps:
	$(call install_missing,$(DOCS_DEPS))

# pydoc imports the package, which loads the library: only the shared library is built.
docs: deps docs-deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) --target qxtools -j $(JOBS)
	sh docs/build.sh $(BUILD) $(DOCS_OUT)
	@echo "API reference: $(DOCS_OUT)/index.html"

# ---- lint: formatting and clang-tidy over our own sources ----
LINT_DEPS := clang-format-14 clang-tidy-14 python3
LINT_SOURCES = $(shell git ls-files --cached --others --exclude-standard '*.c' '*.cpp' '*.h' ':!:fuzz/corpus/*')
# clang-tidy reads each translation unit once; headers are checked through them. The fuzz
# targets are in the compile database of the fuzz build only, so they are skipped here.
TIDY_SOURCES = $(filter %.c %.cpp,$(LINT_SOURCES))

lint-deps:
	$(call install_missing,$(LINT_DEPS))

# Seconds: no build needed.
format-check:
	$(call install_missing,clang-format-14)
	@clang-format-14 --dry-run -Werror $(LINT_SOURCES) && echo "format-check: $(words $(LINT_SOURCES)) files formatted"

# A compile database of its own, without precompiled headers: clang cannot read the ones GCC
# writes into the build tree once the tests have been built there.
tidy: deps lint-deps
	cmake -S . -B $(BUILD_TIDY) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
	run-clang-tidy-14 -quiet -p $(BUILD_TIDY) -j $(JOBS) $(addprefix $(CURDIR)/,$(TIDY_SOURCES))

lint: lint-deps
	/usr/bin/python3 tools/add_spdx.py --check
	$(MAKE) --no-print-directory format-check
	$(MAKE) --no-print-directory tidy

# Adds the licence line to every source file that lacks it.
spdx:
	/usr/bin/python3 tools/add_spdx.py

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD_FUZZ) $(BUILD_TIDY) $(VENV) python/build
