# Warnings and hardening shared by every target of the project.
add_library(icv_options INTERFACE)
add_library(icv::options ALIAS icv_options)
target_compile_options(icv_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wformat=2 -Wundef
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>)

option(ICV_WERROR "Treat warnings as errors" OFF)
if(ICV_WERROR)
  target_compile_options(icv_options INTERFACE -Werror)
endif()

if(ICV_SANITIZE)
  target_compile_options(icv_options INTERFACE
    -fsanitize=${ICV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(icv_options INTERFACE -fsanitize=${ICV_SANITIZE})
  # The sanitizer runtime lives in the executable that loads a shared object,
  # so a sanitized shared object keeps its references to it unresolved.  This
  # comes after a target's own -Wl,--no-undefined and overrides it.
  target_link_options(icv_options INTERFACE -Wl,-z,undefs)
  # clang links the C++ half of UBSan's runtime (the vptr checks of the
  # C++ libraries) only into C++ executables; the C ones need it too.
  if(CMAKE_C_COMPILER_ID MATCHES "Clang" AND ICV_SANITIZE MATCHES "undefined")
    target_link_options(icv_options INTERFACE
      $<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime -lstdc++>)
  endif()
endif()
