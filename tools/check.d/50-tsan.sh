# ThreadSanitizer: the concurrency tests (one module, and several modules of
# the family at once) and the host library's tests, which open and close
# conversions from many threads.  Any data race fails.  Only the modules
# those tests open are built (the listing test, which expects the whole
# family beside the library, and the single-threaded cases that open the
# Japanese-to-Japanese modules are left to the other stages).
set -euo pipefail
modules='^(UTF-8_TO_.*|UTF-32LE_TO_(PCK|wchar_t-eucJP)|UTF-32_TO_ISO-2022-JP|.*_TO_UTF-(8|32LE)|PCK_TO_eucJP)$'
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DICV_SANITIZE=thread "-DICV_MODULES=$modules" >/dev/null
cmake --build build-tsan -j "$ICV_JOBS" --target reliability_concurrency \
  host_tests host_order_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# The host library's test cases (host.Suite.Case), not its other checks.
ctest --test-dir build-tsan --output-on-failure -j "$ICV_JOBS" \
  -R '^(reliability\.(Family)?Concurrency|host\.[A-Z])' -E 'ListsConversionsInNameOrder|^host\.(Japanese|CodeNames)'
