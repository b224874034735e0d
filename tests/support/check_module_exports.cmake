# Compares the defined dynamic symbols of each module given with the names
# the family exports: each module exactly these, nothing else.
# Usage: cmake -DNM=<nm> -DLIBS=<a.so,b.so,...> -DCOUNT=<modules> -P check_module_exports.cmake
set(expected
  _icv_open _icv_open_attr _icv_iconv _icv_iconvctl _icv_iconvstr _icv_close
  _lib_version
  __icv_open_attr __icv_illegal __icv_non_identical __icv_invalid
  __replace_hex __replace_hex_wchar __replace_hex_ascii __replace_hex_iso2022jp
  __replace_hex_utf32
  __replace_invalid __replace_invalid_wchar __replace_invalid_ascii
  __replace_invalid_iso2022jp __replace_invalid_utf32
  __restore_hex_ucs __restore_hex_wchar __restore_hex_ascii
  __clearbuf __putbuf __cmpbuf __next_of_esc_seq
  __get_eucwchar __read_eucwchar __get_pckwchar __read_pckwchar)
list(LENGTH expected n_expected)
if(NOT n_expected EQUAL 32)
  message(FATAL_ERROR "the list holds ${n_expected} names, not 32")
endif()
list(SORT expected)

string(REPLACE "," ";" libs "${LIBS}")
list(LENGTH libs n_libs)
if(NOT n_libs EQUAL COUNT)
  message(FATAL_ERROR "${n_libs} modules given, ${COUNT} expected")
endif()

set(failures "")
foreach(lib IN LISTS libs)
  execute_process(COMMAND ${NM} -D --defined-only ${lib}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND failures "\n  ${lib}: ${NM} failed: ${err}")
    continue()
  endif()
  set(actual "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "<address> <type> <name>[@version]"; upper case (and u) is global,
    # A marks a version node.
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
      set(type "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      if(type MATCHES "^[B-TV-Zu]$")
        list(APPEND actual "${name}")
      endif()
    endif()
  endforeach()
  list(SORT actual)
  if(NOT actual STREQUAL expected)
    set(missing ${expected})
    if(actual)
      list(REMOVE_ITEM missing ${actual})
    endif()
    set(extra ${actual})
    list(REMOVE_ITEM extra ${expected})
    string(APPEND failures "\n  ${lib}: missing [${missing}] unexpected [${extra}]")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "exported sets differ:${failures}")
endif()
message(STATUS "${n_libs} modules, ${n_expected} exported names each, as expected")
