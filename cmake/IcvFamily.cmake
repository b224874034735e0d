# Reads modules/family.def, the one list of the family's codes and pairs:
#   ICV_CODE_IDS                the codes' forms names, in order
#   ICV_CODE_NAME_<id>          a code's name; ICV_CODE_OUTPUT_<id> its output form,
#                               ICV_CODE_UNIT_<id> its unit, ICV_CODE_UNICODE_<id> 1 or 0
#   ICV_PAIRS                   the pairs as <from id>:<to id>, in order
#   ICV_PAIR_FAST_<from>_<to>   1 when the pair's module has a fast road
#   ICV_PAIR_TABLE_<from>_<to>  1 when that fast road looks up an output table
#   ICV_MODULE_NAMES            the modules' names, <from name>_TO_<to name>, in order
set(ICV_FAMILY_DEF ${PROJECT_SOURCE_DIR}/modules/family.def)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${ICV_FAMILY_DEF})
file(STRINGS ${ICV_FAMILY_DEF} icv_family_lines REGEX "^ICV_(CODE|PAIR)\\(")
set(ICV_CODE_IDS "")
set(ICV_PAIRS "")
set(ICV_MODULE_NAMES "")
foreach(line IN LISTS icv_family_lines)
  if(line MATCHES
     "^ICV_CODE\\(\"([^\"]+)\", ([A-Za-z0-9]+), ([124]), (le|be|mark|none), ([01]), (wide|byte|iso2022jp|utf8|utf16le|utf16be|utf16|utf32be|utf32|none)\\)$")
    list(APPEND ICV_CODE_IDS ${CMAKE_MATCH_2})
    set(ICV_CODE_NAME_${CMAKE_MATCH_2} "${CMAKE_MATCH_1}")
    set(ICV_CODE_UNIT_${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
    set(ICV_CODE_UNICODE_${CMAKE_MATCH_2} ${CMAKE_MATCH_5})
    set(ICV_CODE_OUTPUT_${CMAKE_MATCH_2} ${CMAKE_MATCH_6})
  elseif(line MATCHES "^ICV_PAIR\\(([A-Za-z0-9]+), ([A-Za-z0-9]+)\\)$")
    set(from ${CMAKE_MATCH_1})
    set(to ${CMAKE_MATCH_2})
    if(NOT DEFINED ICV_CODE_NAME_${from} OR NOT DEFINED ICV_CODE_NAME_${to})
      message(FATAL_ERROR "family.def: a pair of unknown codes: ${line}")
    endif()
    if(ICV_CODE_OUTPUT_${to} STREQUAL "none")
      message(FATAL_ERROR "family.def: ${ICV_CODE_NAME_${to}} has no output form: ${line}")
    endif()
    # The fast road (kit/kernels) serves every pair: a pair of two Unicode
    # forms through the transcoding kernels, with no table; any other pair
    # through its output table.
    set(fast 1)
    set(table 1)
    if(ICV_CODE_UNICODE_${from} AND ICV_CODE_UNICODE_${to})
      set(table 0)
    endif()
    set(ICV_PAIR_FAST_${from}_${to} ${fast})
    set(ICV_PAIR_TABLE_${from}_${to} ${table})
    list(APPEND ICV_PAIRS ${from}:${to})
    list(APPEND ICV_MODULE_NAMES "${ICV_CODE_NAME_${from}}_TO_${ICV_CODE_NAME_${to}}")
  else()
    message(FATAL_ERROR "family.def: cannot read: ${line}")
  endif()
endforeach()
list(LENGTH ICV_PAIRS icv_pair_count)
message(STATUS "The family: ${icv_pair_count} modules")

# What C and C++ sources link to read the list: #include "family.def".
add_library(icv_family_list INTERFACE)
target_include_directories(icv_family_list INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/modules>)
add_library(icv::family_list ALIAS icv_family_list)
