# Quick start: `make run` builds and starts the program; `make test` runs every test.
# Both install what they need first (Debian packages as root, the page's npm packages).

BUILD ?= build
JOBS ?= $(shell nproc)
# `make run` builds the program as users get it; `make test` adds warnings as
# errors and the WebDriver hook its end-to-end tests need.
CMAKE_FLAGS ?= -DORBEL_WERROR=OFF -DORBEL_AUTOMATION=OFF

.PHONY: all setup ui build run test test-native test-page test-e2e test-fuzz test-install clean

all: build

setup:
	@scripts/setup.sh

# The page is built first: the host compiles its output into the program.
ui: setup
	cd ui && npm run --silent build

build: ui
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/tessavik-orbel

test: CMAKE_FLAGS = -DORBEL_WERROR=ON -DORBEL_AUTOMATION=ON
test: build
	@scripts/test.sh $(BUILD)

clean:
	rm -rf $(BUILD) ui/dist
