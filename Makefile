# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?= 0
TSAN ?= 0
# UNITY=0 compiles every file alone: slower from clean, quicker after a one-file change, and the check of includes.
UNITY ?= 1

# A build folder of its own, so switching back and forth rebuilds nothing.
ifeq ($(UNITY),0)
BUILD := $(BUILD)-nounity
endif

ifeq ($(SANITIZE),1)
BUILD := $(BUILD)-sanitize
BUILD_TYPE := Debug
endif

# ThreadSanitizer cannot share a process with the address sanitizer, so it has a build folder of its own; optimised,
# since it slows every memory access. The test main sets its options.
ifeq ($(TSAN),1)
BUILD := $(BUILD)-tsan
endif

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTANDRO_SANITIZE=$(if $(filter 1,$(SANITIZE)),ON,OFF) \
	-DTANDRO_TSAN=$(if $(filter 1,$(TSAN)),ON,OFF) -DTANDRO_UNITY_BUILD=$(if $(filter 0,$(UNITY)),OFF,ON)

.PHONY: all bootstrap configure build test stress run bench format clean

all: build

bootstrap:
	@./scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900

# The test programs where threads, processes and the network meet, each run 20 times over while they share the
# machine: a test that fails one run in twenty fails here. Slow, so not part of `make test`; run it beside a build to
# load the machine further.
STRESS_TESTS := ^tandro_(listener|store|app|service)_tests$$
stress: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 1800 \
		--repeat until-fail:20 -R '$(STRESS_TESTS)'

# The desktop entry makes "brevanti:" links (password resets) open the app; it is installed once there is an app.
run: build
	@if [ -x $(BUILD)/tandro ]; then ./scripts/install-desktop-entry "$(CURDIR)/$(BUILD)/tandro" || true; \
	exec $(BUILD)/tandro; \
	else exec $(BUILD)/tandro-service; fi

# Figures come from an optimised build of its own, so switching between tests and benchmarks never rebuilds all.
bench: BUILD := build-release
bench: BUILD_TYPE := Release
bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build build-sanitize build-tsan build-release build-nounity
