# Two entry points for a newcomer: `make run` and `make test`.
# Both install what is missing (Debian packages), configure and build.

PRESET ?= dev
BUILD_DIR = build/$(PRESET)

.PHONY: run test test-asan bench deps configure build clean fuzz

run: build
	$(BUILD_DIR)/src/app/kestrix

test: build
	ctest --preset $(PRESET)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

bench: deps
	cmake --preset release
	cmake --build --preset release --target kestrix-bench kestrix-mapgen kestrix-cli
	build/release/bench/kestrix-bench

deps:
	@sh tools/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

clean:
	rm -rf build
