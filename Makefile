# Everyday entry points. `make run`, `make test` and `make check` install
# what is missing first (Debian, as root); `make build` only builds.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
# When this make began: test and check print the total time from here,
# installing and building included.
export TC_STARTED := $(shell date +%s)

.PHONY: build run test check deps deps-all bench fuzz check-sanitize install uninstall deb clean

# What building, running and the plain suite need; deps-all adds the
# fuzz build's compiler, the packaging tools and hyperfine.
deps:
	@scripts/install-deps.sh test

deps-all:
	@scripts/install-deps.sh all

build:
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: deps build
	./$(BUILD)/tallocalc

# The plain suite: unit, real-window, install and short fuzz runs.
test: deps build
	@scripts/run-tests.sh $(BUILD) test

# The plain suite, then all of it again under the sanitizers (what CI runs).
check: deps-all build
	@scripts/run-tests.sh $(BUILD) check

bench: deps-all build
	@scripts/bench.sh $(BUILD)

fuzz: deps-all
	@scripts/fuzz.sh long

check-sanitize: deps-all
	@scripts/check-sanitize.sh

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@scripts/uninstall.sh $(BUILD) "$(DESTDIR)"

# The Debian package, $(BUILD)/tallocalc_<version>_<arch>.deb (prefix /usr).
deb: deps-all build
	@scripts/make-deb.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-*
