# Install rules for the CMake package (find_package(icv)) and pkg-config.
include(CMakePackageConfigHelpers)

set(ICV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/icv)
set(ICV_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT icvTargets
  NAMESPACE icv::
  FILE icvTargets.cmake
  DESTINATION ${ICV_INSTALL_CMAKEDIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/icvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/icvConfig.cmake
  INSTALL_DESTINATION ${ICV_INSTALL_CMAKEDIR}
  PATH_VARS ICV_INSTALL_MODULEDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/icvConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/icvConfig.cmake
  ${PROJECT_BINARY_DIR}/icvConfigVersion.cmake
  DESTINATION ${ICV_INSTALL_CMAKEDIR})

# The .pc file locates the prefix from its own place, so that the tree can
# be installed with --prefix and moved afterwards.
file(RELATIVE_PATH ICV_PC_TO_PREFIX
  /${ICV_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" ICV_PC_TO_PREFIX "${ICV_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/icv.pc.in ${PROJECT_BINARY_DIR}/icv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/icv.pc DESTINATION ${ICV_INSTALL_PKGCONFIGDIR})
