# Release build with g++, warnings as errors, and the full test suite.  The
# modules, the host and the command are built as they ship (-O2 -g), the
# modules' plain-road copies (lib/icv-plain/, the differential tests'
# oracle, never shipped) at -O1 with line tables only; the
# tests' own sources at -O1 without debug information, which compiles them
# in half the time of -O2 -g and runs them as fast (their time goes into the
# code under test; a failure names its file and line without it, and
# valgrind's reports keep the lines of the code under test).
set -euo pipefail
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_COMPILER=gcc -DICV_WERROR=ON "-DICV_TEST_CODE_FLAGS=-O1 -g0" >/dev/null
cmake --build build -j "$ICV_JOBS"
ctest --test-dir build --output-on-failure -j "$ICV_JOBS"
