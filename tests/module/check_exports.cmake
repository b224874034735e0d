# Compares the defined dynamic symbols of the module with the exported list.
# Usage: cmake -DNM=<nm> -DLIB=<module.so> -P check_exports.cmake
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

execute_process(COMMAND ${NM} -D --defined-only ${LIB}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}: ${err}")
endif()

set(actual "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "<address> <type> <name>[@version]"
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    # Upper case (and u, unique global) is global; A marks a version node.
    if(type MATCHES "^[B-TV-Zu]$")
      list(APPEND actual "${name}")
    endif()
  endif()
endforeach()

list(SORT expected)
list(SORT actual)
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
list(LENGTH actual n)
if(missing OR extra)
  message(FATAL_ERROR "exported set differs\n  missing: ${missing}\n  unexpected: ${extra}")
endif()
message(STATUS "${n} exported names, as expected")
