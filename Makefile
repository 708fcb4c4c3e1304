# Everyday entry points. `make run` and `make test` install what is missing
# first (Debian, as root); `make build` only builds.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
# `make test SANITIZE=no` leaves out the sanitizer runs.
SANITIZE ?= yes

.PHONY: build run test deps bench fuzz check-sanitize install uninstall clean

deps:
	@scripts/install-deps.sh

build:
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: deps build
	./$(BUILD)/tallocalc

test: deps build
	@SANITIZE=$(SANITIZE) scripts/run-tests.sh $(BUILD)

bench: deps build
	@scripts/bench.sh $(BUILD)

fuzz: deps
	@scripts/fuzz.sh long

check-sanitize: deps
	@scripts/check-sanitize.sh

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@scripts/uninstall.sh $(BUILD) "$(DESTDIR)"

clean:
	rm -rf $(BUILD) build-*
