# Release build with g++, warnings as errors, and the full test suite.
set -euo pipefail
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_COMPILER=gcc -DICV_WERROR=ON >/dev/null
cmake --build build -j "$ICV_JOBS"
ctest --test-dir build --output-on-failure -j "$ICV_JOBS"
