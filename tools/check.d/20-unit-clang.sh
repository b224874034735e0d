# The same suite built with clang, warnings as errors.  The modules, the
# host and the command are built as they ship (-O2) and run the whole
# suite; the tests' own sources are built at -O0, which takes a third of
# the time: clang's warnings come from its front end, the same at any
# optimization level, and the code under test is not the tests' code.
set -euo pipefail
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DICV_WERROR=ON -DICV_TEST_CODE_FLAGS=-O0 >/dev/null
cmake --build build-clang -j "$ICV_JOBS"
ctest --test-dir build-clang --output-on-failure -j "$ICV_JOBS"
