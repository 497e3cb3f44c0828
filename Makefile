# Two commands: `make run` and `make test` (plus `make bench`, and `make asan`
# for the C++ suites under AddressSanitizer and UndefinedBehaviorSanitizer).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench asan clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tevlo_solver

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	bash scripts/run-benches.sh $(BUILD)

# A build of its own (build-asan), without mimalloc; extra ctest arguments in
# ASAN_ARGS (for example ASAN_ARGS="-R FlopCommands").
asan: deps
	JOBS=$(JOBS) bash scripts/asan-tests.sh $(ASAN_ARGS)

clean:
	rm -rf $(BUILD)
