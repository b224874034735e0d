# Convenience entry points; CMake is the build.
SAMPLE ?= samples/sample-ja.utf32le

.PHONY: all deps build demo check bench bench-doc clean
all: build

deps:
	@bash tools/install-deps.sh

build: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $$(nproc)

demo: build
	build/bin/icvconv -f UTF-32LE -t wchar_t-eucJP --unmapped=question --explain $(SAMPLE)

check: deps
	@bash tools/check.sh

bench:
	@ICV_WITH_BENCH=1 bash tools/install-deps.sh
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DICV_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $$(nproc)
	build-bench/bin/icv_bench $(BENCH_ARGS)

# The same run, its tables written into docs/performance.md.
bench-doc:
	@$(MAKE) --no-print-directory bench BENCH_ARGS="--write-doc docs/performance.md"

clean:
	rm -rf build build-clang build-bench build-tsan fuzz/corpus-run
