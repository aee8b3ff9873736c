# Quick start: `make run` builds and starts the program; `make test` runs every test.
# Both install what they need first (Debian packages as root, the page's npm packages).
#
# Each keeps its own build folder, so alternating them rebuilds nothing:
#   build/       the program as users get it (`make run`, `make build`, benchmarks)
#   build-test/  the same sources with warnings as errors and the WebDriver hook
#                the end-to-end tests need (`make test`)
#   build-package/  the two executables as the Debian package ships them
#                (`make package`; `make test` checks the package there too)

BUILD ?= build
TEST_BUILD ?= build-test
PACKAGE_BUILD ?= build-package
JOBS ?= $(shell nproc)
CMAKE = cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
RUN_FLAGS = -DORBEL_WERROR=OFF -DORBEL_AUTOMATION=OFF
TEST_FLAGS = -DORBEL_WERROR=ON -DORBEL_AUTOMATION=ON

.PHONY: all setup ui build run test package clean

all: build

setup:
	@scripts/setup.sh

# The page is built first: the host compiles its output into the program.
# It is built aside and only changed files are moved in, so an unchanged page
# rebuilds nothing.
ui: setup
	cd ui && npm run --silent build -- --outDir .dist-next --emptyOutDir
	@scripts/update_dist.sh ui/.dist-next ui/dist

build: ui
	$(CMAKE) -S . -B $(BUILD) $(RUN_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

# Only the program: tests and benchmarks wait for `make build`.
run: ui
	$(CMAKE) -S . -B $(BUILD) $(RUN_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS) --target tessavik-orbel
	./$(BUILD)/tessavik-orbel

test: ui
	$(CMAKE) -S . -B $(TEST_BUILD) $(TEST_FLAGS) >/dev/null
	cmake --build $(TEST_BUILD) -j$(JOBS)
	@JOBS=$(JOBS) PACKAGE_BUILD=$(PACKAGE_BUILD) scripts/test.sh $(TEST_BUILD)

# The Debian package of the program and its debug symbols, in $(PACKAGE_BUILD)/.
package: ui
	@JOBS=$(JOBS) scripts/package.sh $(PACKAGE_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(PACKAGE_BUILD) ui/dist
