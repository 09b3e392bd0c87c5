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
