# Fails if a shared object does start-up work of its own when it is loaded:
# more entries in .init_array, .preinit_array or .ctors than REFERENCE (an
# object with no code of its own, so only the C runtime's entries), or an
# initializer function made by the compiler for a dynamically initialized
# global.  With EXPECT_FINDINGS it fails unless every file has such work,
# which shows that the check sees it.
# Usage: cmake -DREADELF=<readelf> -DREFERENCE=<ref.so> -DFILES=<a.so|b.so|...>
#              [-DEXPECT_FINDINGS=ON] -P check_load_time.cmake

function(readelf_output out)
  execute_process(COMMAND ${READELF} -W ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} ${ARGN} failed: ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Bytes of each start-up section, as "name=size;...".
function(startup_sections file out)
  readelf_output(text -S ${file})
  set(result "")
  foreach(section .preinit_array .init_array .ctors)
    set(size 0)
    string(REPLACE "." "\\." pattern "${section}")
    if(text MATCHES "\\] ${pattern} +[A-Z_]+ +[0-9a-f]+ [0-9a-f]+ ([0-9a-f]+)")
      math(EXPR size "0x${CMAKE_MATCH_1}")
    endif()
    list(APPEND result "${section}=${size}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

startup_sections(${REFERENCE} reference)
string(REPLACE "|" ";" files "${FILES}")
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no files to check")
endif()

set(clean "")
set(findings "")
foreach(file IN LISTS files)
  set(found "")
  startup_sections(${file} sections)
  foreach(entry reference_entry IN ZIP_LISTS sections reference)
    string(REGEX REPLACE ".*=" "" size "${entry}")
    string(REGEX REPLACE ".*=" "" allowed "${reference_entry}")
    if(size GREATER allowed)
      list(APPEND found "${entry} bytes (the C runtime's: ${allowed})")
    endif()
  endforeach()
  readelf_output(symbols -s ${file})
  string(REGEX MATCHALL "[^ \n]*(_GLOBAL__sub_I_|_GLOBAL__I_|__cxx_global_var_init)[^ \n]*"
         initializers "${symbols}")
  if(initializers)
    list(REMOVE_DUPLICATES initializers)
    list(APPEND found "initializers ${initializers}")
  endif()
  if(found)
    list(APPEND findings "${file}: ${found}")
  else()
    list(APPEND clean "${file}")
  endif()
endforeach()

if(EXPECT_FINDINGS)
  if(clean)
    message(FATAL_ERROR "load-time work not found in: ${clean}")
  endif()
  message(STATUS "load-time work found, as expected:\n  ${findings}")
elseif(findings)
  string(REPLACE ";" "\n  " text "${findings}")
  message(FATAL_ERROR "work at load time:\n  ${text}")
else()
  message(STATUS "${count} shared objects, none with start-up work beyond the C runtime's")
endif()
