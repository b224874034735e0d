# The same suite built with clang, warnings as errors.  The modules, the
# host and the command are built as they ship (-O2 -g) and run the whole
# suite; the tests' own sources are built at -O1 without debug information,
# a third less compiling: clang's warnings come from its front end, the
# same at any optimization level, and the code under test is not the
# tests' code.  (-O0 compiles faster still but makes the tests that
# generate their own input run several times longer.)
set -euo pipefail
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DICV_WERROR=ON "-DICV_TEST_CODE_FLAGS=-O1 -g0" >/dev/null
cmake --build build-clang -j "$ICV_JOBS"
ctest --test-dir build-clang --output-on-failure -j "$ICV_JOBS"
