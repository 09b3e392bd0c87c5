# The library as an installed CMake package: an outside project does
#   find_package(satroute CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE satroute::satroute)
include(CMakePackageConfigHelpers)

install(TARGETS satroute_lib EXPORT satrouteTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/satroute DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(SATROUTE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/satroute)
install(EXPORT satrouteTargets NAMESPACE satroute:: DESTINATION ${SATROUTE_CMAKE_DIR})
configure_package_config_file(cmake/satrouteConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/satrouteConfig.cmake INSTALL_DESTINATION ${SATROUTE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/satrouteConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/satrouteConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/satrouteConfigVersion.cmake
        DESTINATION ${SATROUTE_CMAKE_DIR})

# pkg-config: satroute.pc, relative to where it lies, so that a prefix moved keeps working.
set(SATROUTE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH SATROUTE_PC_TO_PREFIX /prefix/${SATROUTE_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" SATROUTE_PC_TO_PREFIX "${SATROUTE_PC_TO_PREFIX}")
configure_file(cmake/satroute.pc.in ${CMAKE_CURRENT_BINARY_DIR}/satroute.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/satroute.pc DESTINATION ${SATROUTE_PC_DIR})
