# `make run` and `make test` install what is missing, build, then run the program or every test.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
# The build's own make, started by `cmake --build`, says nothing of the folders it enters.
MAKEFLAGS += --no-print-directory

.PHONY: all build run test test-under-load test-build lint bench deps deps-test deps-lint ui clean

all: build

deps:
	@scripts/ensure-deps.sh build

deps-test:
	@scripts/ensure-deps.sh test

deps-lint:
	@scripts/ensure-deps.sh lint

# The interface's packages, installed again only when the lock file changed.
# A failed `npm ci` stops the set-up there, with npm's own error.
# ui/.npmrc keeps every npm command of the project from asking the registry about a newer npm.
NPM_CI = if [ ! -f ui/node_modules/.package-lock.json ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then \
	  (cd ui && npm ci --no-audit --no-fund --loglevel=error); \
	fi

# The UI bundle (ui/dist), built again only when a file of the interface (ui/, public/) is newer than the last
# build: a rebuilt bundle is embedded again and the program relinked.
UI_STAMP = ui/node_modules/.cantrela-dist-built
UI_CHANGED = [ ! -f ui/dist/index.html ] || [ ! -f $(UI_STAMP) ] || \
	[ -n "$$(find ui public -mindepth 1 -path ui/node_modules -prune -o -path ui/dist -prune -o -newer $(UI_STAMP) -print -quit)" ]

ui: deps
	@set -e; if [ -f ui/package.json ]; then \
	  $(NPM_CI); \
	  if $(UI_CHANGED); then \
	    rm -f $(UI_STAMP); touch $(UI_STAMP).next; \
	    (cd ui && npm run --silent build > /dev/null); \
	    mv $(UI_STAMP).next $(UI_STAMP); \
	  fi; \
	fi

# The program and what it needs beside it (the seed database): all that `make run` starts. The
# build prints the steps it takes and no line per target it finds done.
build: deps ui
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TARGET_MESSAGES=OFF > /dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target projecao-cantrela

run: build
	@if [ -x $(BUILD)/projecao-cantrela ]; then exec ./$(BUILD)/projecao-cantrela; \
	else echo "A janela do programa ainda não foi construída (build/projecao-cantrela não existe)."; fi

# The benchmarks, which the tests smoke-run.
BENCH_TARGETS = cantrela_library_bench cantrela_images_bench cantrela_update_bench cantrela-bare-webkit \
	cantrela-screen-probe

# Everything else the tests run: the unit tests, the tools, the update scenarios' build and the
# benchmarks.
test-build: deps-test build
	@cmake --build $(BUILD) -j$(JOBS) --target all projecao-cantrela-update-test $(BENCH_TARGETS)

# The layout of the C and C++ and of the TypeScript and JavaScript, shellcheck over the scripts, and
# ESLint; fails on any finding.
lint: deps-lint
	@set -e; if [ -f ui/package.json ]; then $(NPM_CI); fi
	@scripts/lint.sh

# Every stage runs (the lint, CTest, Vitest, the scenarios, the benchmarks' smoke run) even when
# one fails; a line per stage ends it.
test: test-build
	@scripts/run-tests.sh $(BUILD) $(JOBS)

# The same with a busy loop per processor beside the tests, as on a machine shared with other work.
test-under-load: test-build
	@scripts/run-tests.sh $(BUILD) $(JOBS) --under-load

# The window benchmarks need what the scenarios need (Xorg, the WebDriver, the fake servers, ...):
# the tests' set-up and build.
bench: test-build
	@bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) ui/dist
