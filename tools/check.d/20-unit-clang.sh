# The same suite built with clang, warnings as errors.
set -euo pipefail
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DICV_WERROR=ON >/dev/null
cmake --build build-clang -j "$ICV_JOBS"
ctest --test-dir build-clang --output-on-failure -j "$ICV_JOBS"
