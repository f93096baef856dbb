# Short commands around CMake: `make` builds build/qvrz, `make test` builds and
# runs every test, `make demo` runs a transfer end to end, `make bench` runs the
# benchmarks, `make fuzz` builds the fuzz targets with clang in build-fuzz and
# runs each for FUZZ_SECONDS, `make install` installs the programs and manual
# pages under DESTDIR/PREFIX, `make package` builds a Debian package.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all configure test demo bench fuzz install package clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS); status=$$?; \
	  bash tests/tools/skip_reasons.sh $(BUILD); exit $$status

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks qvrz
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

fuzz:
	@test -f build-fuzz/CMakeCache.txt || CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVRZ_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@for f in build-fuzz/fuzz/fuzz_*; do \
	  n=$${f##*/fuzz_}; mkdir -p build-fuzz/corpus/$$n; \
	  echo "fuzzing $$n for $(FUZZ_SECONDS) s"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build-fuzz/corpus/$$n fuzz/corpus/$$n || exit 1; \
	done

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target qvrz qvrz-board door_pair
	bash tests/tools/demo.sh $(BUILD)

# What the install and the package hold: the programs and the compressed
# manual pages and changelog, so neither needs a `make` first.
INSTALLED_TARGETS = qvrz qvrz-board compressed_docs

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
