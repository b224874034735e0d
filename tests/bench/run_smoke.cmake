# Runs icv_bench --smoke and checks that it covered what it must: every
# module in the pair matrix (four corpora each) and in the table listing,
# the thread rows, and no conversion that failed or disagreed.
# Usage: cmake -DBENCH=<icv_bench> -DMAN_DIR=<dir> -DCACHE_DIR=<dir>
#              -DMODULES=<name|name|...> -P run_smoke.cmake
execute_process(COMMAND ${BENCH} --smoke --man-dir ${MAN_DIR} --cache-dir ${CACHE_DIR}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(problems "")
if(NOT rc EQUAL 0)
  list(APPEND problems "exit status ${rc}: ${err}")
endif()
if(NOT out MATCHES "manpages: 2 files \\(1 UTF-8, 1 EUC-JP\\)")
  list(APPEND problems "the manual pages were not read as two files, one UTF-8, one EUC-JP")
endif()
if(out MATCHES "DID NOT RUN|DIFFER")
  list(APPEND problems "a conversion failed or results differ")
endif()
string(REPLACE "|" ";" modules "${MODULES}")
foreach(m IN LISTS modules)
  string(REPLACE "." "\\." name "${m}")
  string(REGEX MATCHALL "\n${name} +\\(a\\)[^\n]*\n +\\(b\\)[^\n]*\n +\\(c\\)[^\n]*\n +\\(d\\)"
         matrix "${out}")
  if(NOT matrix)
    list(APPEND problems "${m}: no matrix rows for corpora (a)-(d)")
  endif()
  if(NOT out MATCHES "\n${name} +[0-9,]+  ")
    list(APPEND problems "${m}: not in the table listing")
  endif()
endforeach()
# Every matrix row says which targets it meets, and the summary counts
# every module's cells.
set(row_re "\\([a-d]\\) +[0-9,]+ +[0-9. ]+ [0-9.]+x +[0-9.]+x +[0-9.]+  ")
# (A verdict's "; " would split a match into two list items.)
string(REPLACE ";" "," plain "${out}")
string(REGEX MATCHALL "${row_re}" rows "${plain}")
string(REGEX MATCHALL "${row_re}(met|missed [^\n]*\\([0-9.]+x\\)) " judged "${plain}")
list(LENGTH rows n_rows)
list(LENGTH judged n_judged)
if(n_rows EQUAL 0 OR NOT n_rows EQUAL n_judged)
  list(APPEND problems "${n_judged} of ${n_rows} matrix rows say which targets they meet")
endif()
list(LENGTH modules n)
math(EXPR clean_cells "3 * ${n}")
math(EXPR all_cells "4 * ${n}")
foreach(line "5x the faster peer on \\(a\\)-\\(c\\): [0-9]+ of ${clean_cells} cells met"
             "3x the faster peer on \\(d\\): [0-9]+ of ${n} cells met"
             "0\\.5x memcpy, 4-byte units both sides: [0-9]+ of [0-9]+ cells met"
             "every target of the cell: [0-9]+ of ${all_cells} cells met")
  if(NOT out MATCHES "\n  ${line}")
    list(APPEND problems "no summary line matching '${line}'")
  endif()
endforeach()
foreach(row UTF-32LE_TO_wchar_t-eucJP UTF-8_TO_eucJP eucJP_TO_UTF-8 "memcpy of 4 bytes a character")
  if(NOT out MATCHES "\n${row} +[0-9]+, [0-9.]+ GB/s \\([0-9.]+, cpu [0-9]+%\\)")
    list(APPEND problems "no thread row for ${row}")
  endif()
endforeach()
if(problems)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "icv_bench --smoke:\n  ${text}\n--- output:\n${out}")
endif()
list(LENGTH modules n)
message(STATUS "icv_bench --smoke covered ${n} modules")
