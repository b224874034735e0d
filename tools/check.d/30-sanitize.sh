# The whole suite again, built by g++ with AddressSanitizer (leaks included)
# and UndefinedBehaviorSanitizer; the fuzz and thread stages use clang's.
# Reports go to log files as well as failing the process, so that a report
# from a child process (icvconv run by a test) fails the stage even where
# the test does not look at the child's status.
#
# What this stage trades for time (the unsanitized stages keep the full
# set, so nothing here is left untested):
# - the tests' own sources are built with -Og: under the sanitizers g++
#   takes three to four times as long on them at -O2, while the modules,
#   the host and the command, the code whose memory use is checked, keep
#   the build type's -O2 and are instrumented as they ship;
# - ICV_TEST_FEWER_SPAWNS=1: the suites that start icvconv once per read
#   size take a smaller set of sizes that still reaches every path of the
#   command's reading (a sanitized process start costs ~30 ms).
set -euo pipefail
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_COMPILER=gcc -DICV_SANITIZE=address,undefined -DICV_TEST_CODE_FLAGS=-Og >/dev/null
cmake --build build-asan -j "$ICV_JOBS"

logs=build-asan/sanitizer-logs
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="log_path=$PWD/$logs/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="log_path=$PWD/$logs/ubsan:print_stacktrace=1:halt_on_error=1"
export ICV_TEST_FEWER_SPAWNS=1
status=0
ctest --test-dir build-asan --output-on-failure -j "$ICV_JOBS" || status=$?
if compgen -G "$logs/*" >/dev/null; then
  echo "sanitizer reports:" >&2
  cat "$logs"/* >&2
  exit 1
fi
exit "$status"
