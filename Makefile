# The everyday tasks. The build itself is plain CMake; see CONTRIBUTING.md.

BUILD ?= build
PREFIX ?= /usr/local
CMAKE_OPTIONS ?=
FUZZ_SECONDS ?= 600
JOBS ?= $(shell nproc)

# Debian's pytest belongs to Debian's Python, which need not be the first on PATH.
PYTHON := /usr/bin/python3
SOURCES = $(shell find src tests bench -name '*.cpp' -o -name '*.h' | grep -v node_modules)
# black finds the .py files of a folder itself, but not the scripts, which have no extension.
PYTHON_SOURCES = tests bench $(shell grep -l '^#!.*python' scripts/* bench/*)

.PHONY: all test check-layers test-sanitized test-faults fuzz lint format check-format docs check-docs demo demo-shell bench install clean

all:
	@scripts/install-packages build
	@cmake -S . -B $(BUILD) -G Ninja --log-level=WARNING $(CMAKE_OPTIONS)
	@cmake --build $(BUILD) -j $(JOBS)

tests/sdk_server/node_modules: tests/sdk_server/package-lock.json
	@command -v npm >/dev/null || scripts/install-packages node
	npm ci --prefix $(@D) --engine-strict --no-audit --no-fund

# The checks that take seconds come first, so that their message, which names the fix, is not lost
# behind minutes of tests. The runs on other builds leave them out, since the sources are the same.
QUICK_CHECKS ?= check-layers check-docs

test: $(QUICK_CHECKS) all tests/sdk_server/node_modules
	@scripts/install-packages demo test
	@cmake --build $(BUILD) -j $(JOBS) --target unit_tests
	$(BUILD)/tests/unit_tests --gtest_brief=1 $(GTEST_OPTIONS)
	CORVANE_EXECUTABLE=$(abspath $(BUILD))/corvane $(PYTHON) -m pytest -q -n $(JOBS) $(PYTEST_OPTIONS)

test-sanitized:
	$(MAKE) test QUICK_CHECKS= BUILD=$(BUILD)/address CMAKE_OPTIONS=-DCORVANE_SANITIZE=address,undefined
	TSAN_OPTIONS=suppressions=$(CURDIR)/tests/thread_sanitizer.supp \
	  $(MAKE) test QUICK_CHECKS= BUILD=$(BUILD)/thread CMAKE_OPTIONS=-DCORVANE_SANITIZE=thread \
	  GTEST_OPTIONS="--gtest_filter='*Proxy*:*Server*:*WayIn*'" PYTEST_OPTIONS='-k test_agent_proxy'

test-faults: all
	@scripts/install-packages demo test faults
	CORVANE_EXECUTABLE=$(abspath $(BUILD))/corvane $(PYTHON) -m pytest -q -n $(JOBS) tests/cli/fault_injection.py

# libFuzzer and clang-tidy need a build by clang.
$(BUILD)/fuzz/build.ninja:
	@scripts/install-packages build fuzz
	@cmake -S . -B $(@D) -G Ninja --log-level=WARNING -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DCORVANE_SANITIZE=address,undefined,fuzzer-no-link

fuzz: $(BUILD)/fuzz/build.ninja
	@cmake --build $(<D) -j $(JOBS) --target fuzzers
	@scripts/run-fuzzers $(<D) $(FUZZ_SECONDS) $(FUZZ)

lint: $(BUILD)/fuzz/build.ninja
	@scripts/install-packages lint
	@cmake --build $(<D) --target skill_table
	@run-clang-tidy-19 -quiet -p $(<D) -j $(JOBS) '^$(CURDIR)/src/'

format:
	@scripts/install-packages format
	@clang-format-19 -i $(SOURCES)
	@black --quiet $(PYTHON_SOURCES)

check-format:
	@scripts/install-packages format
	@clang-format-19 --dry-run --Werror $(SOURCES)
	@black --check --diff --quiet $(PYTHON_SOURCES)

# Every error code ever released, which `make docs` adds new ones to; a unit test refuses a code
# removed from core/error_codes.h while it is here.
RELEASED_CODES = src/core/released_error_codes.txt

docs: all
	@scripts/install-packages test
	@cmake --build $(BUILD) -j $(JOBS) --target error_reference
	scripts/command-reference $(BUILD)/corvane > docs/commands.md
	$(BUILD)/error_reference > docs/errors.md
	$(BUILD)/error_reference --codes | LC_ALL=C sort -u -o $(RELEASED_CODES) - $(RELEASED_CODES)

check-docs: all
	@scripts/install-packages test
	@cmake --build $(BUILD) -j $(JOBS) --target error_reference
	@same=yes; \
	  scripts/command-reference $(BUILD)/corvane | diff -u docs/commands.md - >&2 || same=; \
	  $(BUILD)/error_reference | diff -u docs/errors.md - >&2 || same=; \
	  $(BUILD)/error_reference --codes | LC_ALL=C sort -u - $(RELEASED_CODES) | \
	    diff -u $(RELEASED_CODES) - >&2 || same=; \
	  [ -n "$$same" ] || { \
	    echo 'docs/ or $(RELEASED_CODES) is not what the build prints (the diff is above): run `make docs`, and commit what it changed.' >&2; \
	    exit 1; }

check-layers:
	@scripts/check-layers

demo: all
	@scripts/install-packages demo
	@scripts/demo $(BUILD)/corvane

demo-shell: all
	@scripts/install-packages demo
	@scripts/demo $(BUILD)/corvane --shell

bench: all
	@scripts/install-packages bench
	@CORVANE_EXECUTABLE=$(abspath $(BUILD))/corvane bench/run $(BENCH)

# Run by the clone's owner, this builds first. Anyone else, as root under sudo, gets what `make`
# built, so that nothing in the build folder comes to belong to root. CMake still writes its list of
# the installed files there, which goes back to the folder's owner.
install:
	@[ "$$(id -u)" -ne "$$(stat -c %u .)" ] || $(MAKE) --no-print-directory all
	@[ -f $(BUILD)/cmake_install.cmake ] && [ -f $(BUILD)/corvane ] || { \
	  echo 'Nothing is built in $(BUILD) yet: run `make` first, as the owner of this folder.' >&2; \
	  exit 1; }
	cmake --install $(BUILD) --prefix $(PREFIX) --strip
	@[ "$$(id -u)" -ne 0 ] || chown --reference=$(BUILD) $(BUILD)/install_manifest.txt

clean:
	rm -rf $(BUILD)
