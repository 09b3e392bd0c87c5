# Finds GoogleTest for the test suite: the installed package (Debian libgtest-dev) if there is
# one, otherwise the sources that Debian's googletest package puts in /usr/src/googletest, built
# with the project. Sets SATROUTE_GTEST_FOUND; on success GTest::gtest and GTest::gtest_main exist.
set(SATROUTE_GTEST_FOUND FALSE)
find_package(GTest QUIET)
if(GTest_FOUND)
  set(SATROUTE_GTEST_FOUND TRUE)
  return()
endif()

set(SATROUTE_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
  "GoogleTest sources, built with the project when no installed GoogleTest is found")
if(EXISTS "${SATROUTE_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(STATUS "GoogleTest: building it from ${SATROUTE_GTEST_SOURCE_DIR}")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory("${SATROUTE_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_deps/googletest"
                   EXCLUDE_FROM_ALL SYSTEM)
  # Its sources are not ours to hold to warnings (CI makes ours errors).
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  if(NOT TARGET GTest::gtest)  # newer GoogleTest sources name them so themselves
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(SATROUTE_GTEST_FOUND TRUE)
endif()
