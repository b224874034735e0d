# The modules' own tests under valgrind memcheck, on the g++ build of the
# first stage: any memory error or leak fails.  The family's streams cut
# each random text of every module and flag set in 16 random ways, the
# first 16 of the g++ stage's 80 (ICV_TEST_FEWER_STREAM_RUNS=1): they were
# nine tenths of this stage's time.
set -euo pipefail
[ -f build/build.ninja ] || bash tools/check.d/10-unit-gcc.sh
tests=(module_tests family_tests table_mapping_test fastpath_tests)
# The family's module tests, once the build has them.
targets=$(ninja -C build -t targets all)
for t in family_module_tests; do
  if grep -qx "$t: phony" <<<"$targets"; then tests+=("$t"); fi
done
cmake --build build -j "$ICV_JOBS" --target "${tests[@]}"
logs=build/valgrind-logs
rm -rf "$logs"
mkdir -p "$logs"
# glibc's dynamic loader compares $ORIGIN in run paths with a word-wise
# strncmp that reads past a short string's end; that is its own business.
cat >"$logs/ld.supp" <<'SUPP'
{
   dynamic-loader-run-path-strncmp
   Memcheck:Addr8
   fun:strncmp
   fun:is_dst
}
SUPP
# The family's module tests are the long one: cut into as many shards as
# there are jobs (GoogleTest's sharding), each a process of its own.
runs=()
for t in "${tests[@]}"; do
  if [ "$t" = family_module_tests ] && [ "$ICV_JOBS" -gt 1 ]; then
    for ((k = 0; k < ICV_JOBS; k++)); do runs+=("$t:$k"); done
  else
    runs+=("$t")
  fi
done
pids=()
for run in "${runs[@]}"; do
  t=${run%%:*}
  log=${run/:/.shard}
  env=()
  if [ "$run" != "$t" ]; then env=(GTEST_TOTAL_SHARDS="$ICV_JOBS" GTEST_SHARD_INDEX="${run#*:}"); fi
  env "${env[@]}" ICV_TEST_FEWER_STREAM_RUNS=1 valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
    --suppressions="$logs/ld.supp" --log-file="$logs/$log.log" \
    "build/bin/$t" --gtest_brief=1 >"$logs/$log.out" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!runs[@]}"; do
  log=${runs[$i]/:/.shard}
  if wait "${pids[$i]}"; then
    echo "memcheck $log: $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$logs/$log.log"), no leaks"
  else
    echo "memcheck $log: FAILED"
    cat "$logs/$log.out" "$logs/$log.log"
    status=1
  fi
done
exit "$status"
