# Every libFuzzer harness for a bounded time (ICV_FUZZ_SECONDS, default 30),
# starting from its committed seeds and the corpus of earlier local runs in
# fuzz/corpus-run/.  Any crash, sanitizer report or failed check fails.
set -euo pipefail
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DICV_BUILD_TESTS=OFF -DICV_BUILD_FUZZ=ON \
  -DICV_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz -j "$ICV_JOBS"
seconds="${ICV_FUZZ_SECONDS:-30}"
mkdir -p build-fuzz/artifacts build-fuzz/logs
fuzz_one() {
  local h=$1 seconds=$2
  mkdir -p "fuzz/corpus-run/$h"
  if build-fuzz/fuzz/"$h" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="build-fuzz/artifacts/$h-" "fuzz/corpus-run/$h" "fuzz/corpus/$h" \
       >"build-fuzz/logs/$h.log" 2>&1; then
    echo "fuzz $h: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/logs/$h.log" | grep -o '[0-9]*$') executions in ${seconds} s, no failure"
  else
    echo "fuzz $h: FAILED"
    tail -n 60 "build-fuzz/logs/$h.log"
    return 1
  fi
}
export -f fuzz_one
harnesses=$(cd build-fuzz/fuzz && ls fuzz_*)
printf '%s\n' $harnesses | xargs -P "$ICV_JOBS" -I{} bash -c "fuzz_one {} $seconds"
