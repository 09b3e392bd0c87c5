# The Debian package: `cpack -G DEB` in a build directory makes satroute_<version>_<arch>.deb from
# what `cmake --install` installs.
set(CPACK_PACKAGE_NAME satroute)
set(CPACK_PACKAGE_VENDOR "the satroute authors")
set(CPACK_PACKAGE_CONTACT "the satroute authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "satroute loads three CSV link files of a satellite network (gateway, inter-satellite and user
links) into one directed graph and prints the cheapest relay route from a user terminal to a
ground gateway; satroute-table writes every user's cheapest route to the nearest gateway as CSV;
satroute-sweep asks the same of every step of a time series of networks; satroute-links writes
the link files of a constellation and its ground sites at any instant.
License: MIT.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The command, library and documentation: what is installed without a component. The Python module
# (component `python`) is built for one Python version and stays out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
