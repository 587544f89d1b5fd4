# Two entry points for a newcomer: `make run` and `make test`.
# Both install what is missing (Debian packages), configure and build.

PRESET ?= dev
BUILD_DIR = build/$(PRESET)

.PHONY: run test test-asan bench bench-peers deps configure build clean fuzz package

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
	cmake --build --preset release --target kestrix-bench kestrix-mapgen kestrix-cli-programs
	build/release/bench/kestrix-bench

# The headline job (1M-player map, two alliances, sorted by rating) next to
# sqlite3 in one paired run, with the ratio.
bench-peers:
	@KX_EXTRA_PACKAGES="sqlite3 python3" sh tools/install-deps.sh
	cmake --preset release
	cmake --build --preset release --target kestrix-mapgen kestrix-cli-programs
	sh bench/peers.sh build/release 1000000

# A Debian package of this build (build/dev/package/kestrix_*.deb).
package: build
	cd $(BUILD_DIR) && cpack --config CPackConfig.cmake

deps:
	@sh tools/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

clean:
	rm -rf build

# libFuzzer runs (clang), three minutes a target; not part of `make test`.
FUZZ_SECONDS ?= 180
fuzz:
	@KX_EXTRA_PACKAGES="clang libclang-rt-14-dev" sh tools/install-deps.sh
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKX_FUZZ=ON -DKX_SANITIZE=ON -DKX_WERROR=OFF
	cmake --build build/fuzz --target fuzz_docfile fuzz_csvimport
	mkdir -p build/fuzz/corpus-doc build/fuzz/corpus-csv
	cp tests/data/document/*.kxd build/fuzz/corpus-doc/
	cp tests/data/document/import/map.csv build/fuzz/corpus-csv/
	build/fuzz/tests/fuzz/fuzz_docfile -max_total_time=$(FUZZ_SECONDS) -malloc_limit_mb=64 \
	  -artifact_prefix=build/fuzz/ build/fuzz/corpus-doc
	build/fuzz/tests/fuzz/fuzz_csvimport -max_total_time=$(FUZZ_SECONDS) -malloc_limit_mb=256 \
	  -artifact_prefix=build/fuzz/ build/fuzz/corpus-csv
