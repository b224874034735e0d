# One clang build for three checks: clang's warnings (as errors), the whole
# suite under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
# and every libFuzzer harness for a bounded time.  The modules, the host and
# the command are built at the optimization they ship with (-O2), with the
# sanitizers and the fuzzers' coverage instrumentation (the sanitizer
# runtime answers its hooks in the test programs), and with line tables only
# (-gline-tables-only): a sanitizer report names every frame's function,
# file and line from them, and the full debug information cost a fifth of
# each module's compile.  The tests' own sources at -O0 without debug
# information: sanitized, they compile three times as fast as at -O1, and
# their time goes into the code under test.
#
# What this stage trades for time (the g++ stage runs the full set):
# ICV_TEST_FEWER_SPAWNS=1, the suites that start icvconv once per read size
# take a smaller set of sizes that still reaches every path of the command's
# reading (a sanitized process start costs ~30 ms).  With
# ICV_TEST_REPRESENTATIVE=1 the suites that repeat one check over the whole
# family, the command's streaming (cli.Forms/Streaming.*), the comparisons
# with the peers (peers.eucjp-ms and the six other peers.<peer>, peers.unicode)
# and the streams cut at random
# (modules.streams), take the 27 modules of
# tests/support/representative_modules.txt instead of all 163: every code
# read and written at least twice, every reader and writer both on the
# transcoding road (Unicode to Unicode) and on a table road (through a
# Japanese code), so that every way the command reads and writes and every
# kit path of the modules runs sanitized; a test of the family's modules
# checks that the list keeps that cover.  Every module stays in the
# sanitized suite through modules.bad_input (every illegal input under each
# policy), modules.reader_rules, modules.entry_points and fuzz_family, and
# valgrind cuts the streams of every module.  With
# ICV_TEST_FEWER_STREAM_RUNS=1, modules.streams cuts each random text of a
# module and flag set in 16 random ways, not 80 (the first 16 of
# the full run).  Each module's plain-road copy and the tests that compare
# the two roads (fastpath.FastRoad*, fastpath.UnicodeInFastRoad.*,
# fastpath.InPlaceFastRoad.*) are left to the g++ stage and valgrind
# (ICV_PLAIN_COPIES=OFF: 163 modules fewer to build); every kernel version
# is still checked against the plain one here (fastpath.MapRuns.*,
# fastpath.TranscodeKernels.*, fastpath.AsciiKernels.*), and the fast road
# of every module runs in every other sanitized suite.
#
# Sanitizer reports go to log files as well as failing the process, so that
# a report from a child process (icvconv run by a test) fails the stage even
# where the test does not look at the child's status.
set -euo pipefail
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DICV_WERROR=ON -DICV_SANITIZE=address,undefined \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  "-DICV_TEST_CODE_FLAGS=-O0 -g0" -DICV_BUILD_FUZZ=ON -DICV_PLAIN_COPIES=OFF >/dev/null
cmake --build build-clang -j "$ICV_JOBS"

logs=build-clang/sanitizer-logs
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="log_path=$PWD/$logs/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="log_path=$PWD/$logs/ubsan:print_stacktrace=1:halt_on_error=1"
status=0
ICV_TEST_FEWER_SPAWNS=1 ICV_TEST_FEWER_STREAM_RUNS=1 ICV_TEST_REPRESENTATIVE=1 ctest --test-dir build-clang --output-on-failure -j "$ICV_JOBS" || status=$?
if compgen -G "$logs/*" >/dev/null; then
  echo "sanitizer reports:" >&2
  cat "$logs"/* >&2
  exit 1
fi
[ "$status" -eq 0 ] || exit "$status"

# The fuzzers, each for ICV_FUZZ_SECONDS (default 30) from its committed
# seeds and the corpus of earlier local runs in fuzz/corpus-run/.  Any
# crash, sanitizer report or failed check fails.  libFuzzer reports on its
# own output, which is kept.
unset ASAN_OPTIONS UBSAN_OPTIONS
seconds="${ICV_FUZZ_SECONDS:-30}"
mkdir -p build-clang/fuzz-artifacts build-clang/fuzz-logs
fuzz_one() {
  local h=$1 seconds=$2
  mkdir -p "fuzz/corpus-run/$h"
  if build-clang/fuzz/"$h" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="build-clang/fuzz-artifacts/$h-" "fuzz/corpus-run/$h" "fuzz/corpus/$h" \
       >"build-clang/fuzz-logs/$h.log" 2>&1; then
    echo "fuzz $h: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-clang/fuzz-logs/$h.log" | grep -o '[0-9]*$') executions in ${seconds} s, no failure"
  else
    echo "fuzz $h: FAILED"
    tail -n 60 "build-clang/fuzz-logs/$h.log"
    return 1
  fi
}
export -f fuzz_one
harnesses=$(cd build-clang/fuzz && ls fuzz_*)
printf '%s\n' $harnesses | xargs -P "$ICV_JOBS" -I{} bash -c "fuzz_one {} $seconds"
