# What the Python part of the suite needs from Debian, for Debian's /usr/bin/python3:
# pybind11-dev (to build the module), python3-dev (Python's headers), python3-pytest (to run
# the tests) and python3-distributed (the sweeps' tests run steps on a Dask cluster). Included where the whole suite is required (SATROUTE_REQUIRE_TESTS) and the module
# is to be built for /usr/bin/python3. Any of them missing: as root, with apt-get, installs them
# (after `apt-get update` if a first try fails); otherwise stops with the command to run.
#
# In: Python_EXECUTABLE. Sets nothing; find_package() and the pytest probe come after.
set(satroute_python_packages pybind11-dev python3-dev python3-pytest python3-distributed)

find_program(SATROUTE_DPKG_QUERY dpkg-query)
if(NOT SATROUTE_DPKG_QUERY OR NOT Python_EXECUTABLE STREQUAL "/usr/bin/python3")
  return()  # not Debian's interpreter: the checks after this say what is missing
endif()

set(missing)
foreach(package IN LISTS satroute_python_packages)
  execute_process(COMMAND ${SATROUTE_DPKG_QUERY} -W -f=\${Status} ${package}
                  OUTPUT_VARIABLE status ERROR_QUIET)
  if(NOT status MATCHES "install ok installed")
    list(APPEND missing ${package})
  endif()
endforeach()
if(NOT missing)
  return()
endif()
list(JOIN missing " " missing_text)

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
find_program(SATROUTE_APT_GET apt-get)
if(NOT uid STREQUAL "0" OR NOT SATROUTE_APT_GET)
  message(FATAL_ERROR "The Python module's tests need Debian's ${missing_text}. Install them "
                      "with:\n  sudo apt-get install -y --no-install-recommends ${missing_text}\n"
                      "(or configure with -DSATROUTE_PYTHON=OFF to leave the module out)")
endif()

message(STATUS "The Python module's tests need ${missing_text}: installing with apt-get ...")
set(apt_env ${CMAKE_COMMAND} -E env DEBIAN_FRONTEND=noninteractive)
set(install ${apt_env} ${SATROUTE_APT_GET} install -y -q --no-install-recommends ${missing})
execute_process(COMMAND ${install} RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(STATUS "apt-get install failed; running apt-get update and trying again")
  execute_process(COMMAND ${apt_env} ${SATROUTE_APT_GET} update -q
                  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(result EQUAL 0)
    execute_process(COMMAND ${install} RESULT_VARIABLE result OUTPUT_VARIABLE log
                    ERROR_VARIABLE log)
  endif()
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Installing ${missing_text} failed:\n${log}")
endif()
message(STATUS "Installed ${missing_text}")
