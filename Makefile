# The everyday tasks. The build itself is plain CMake; see CONTRIBUTING.md.

BUILD ?= build
PREFIX ?= /usr/local
CMAKE_OPTIONS ?=
JOBS ?= $(shell nproc)

# Debian's pytest belongs to Debian's Python, which need not be the first on PATH.
PYTHON := /usr/bin/python3
SOURCES = $(shell find src tests bench -name '*.cpp' -o -name '*.h' | grep -v node_modules)

.PHONY: all test format check-format docs check-docs bench install clean

all:
	@scripts/install-packages build
	@cmake -S . -B $(BUILD) -G Ninja --log-level=WARNING $(CMAKE_OPTIONS)
	@cmake --build $(BUILD) -j $(JOBS)

test: all
	@scripts/install-packages test
	@cmake --build $(BUILD) -j $(JOBS) --target unit_tests
	$(BUILD)/tests/unit_tests --gtest_brief=1
	CORVANE_EXECUTABLE=$(abspath $(BUILD))/corvane $(PYTHON) -m pytest -q -n $(JOBS) $(PYTEST_OPTIONS)

format:
	@scripts/install-packages format
	@clang-format -i $(SOURCES)

check-format:
	@scripts/install-packages format
	@clang-format --dry-run --Werror $(SOURCES)

docs: all
	@scripts/install-packages test
	scripts/command-reference $(BUILD)/corvane > docs/commands.md

check-docs: all
	@scripts/install-packages test
	scripts/command-reference $(BUILD)/corvane | diff -u docs/commands.md -

bench: all
	@scripts/install-packages bench
	@CORVANE_EXECUTABLE=$(abspath $(BUILD))/corvane bench/run $(BENCH)

install: all
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf $(BUILD)
