# The modules' own tests under valgrind memcheck, on the g++ build of the
# first stage: any memory error or leak fails.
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
pids=()
for t in "${tests[@]}"; do
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
    --suppressions="$logs/ld.supp" --log-file="$logs/$t.log" \
    "build/bin/$t" --gtest_brief=1 >"$logs/$t.out" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!tests[@]}"; do
  t=${tests[$i]}
  if wait "${pids[$i]}"; then
    echo "memcheck $t: $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$logs/$t.log"), no leaks"
  else
    echo "memcheck $t: FAILED"
    cat "$logs/$t.out" "$logs/$t.log"
    status=1
  fi
done
exit "$status"
