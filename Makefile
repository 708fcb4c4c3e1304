# Everyday entry points. `make run` and `make test` install what is missing
# first (Debian, as root); `make build` only builds.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: build run test deps bench clean

deps:
	@scripts/install-deps.sh

build:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: deps build
	./$(BUILD)/tallocalc

test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: deps build
	@scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
