# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?= 0

ifeq ($(SANITIZE),1)
BUILD := $(BUILD)-sanitize
BUILD_TYPE := Debug
endif

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTANDRO_SANITIZE=$(if $(filter 1,$(SANITIZE)),ON,OFF)

.PHONY: all bootstrap configure build test run bench format clean

all: build

bootstrap:
	@./scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900

run: build
	@if [ -x $(BUILD)/tandro ]; then exec $(BUILD)/tandro; \
	else exec $(BUILD)/tandro-service; fi

# Figures come from an optimised build of its own, so switching between tests and benchmarks never rebuilds all.
bench: BUILD := build-release
bench: BUILD_TYPE := Release
bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build build-sanitize build-release
