# satroute_build_options(TARGET...): the compiler options of this project's own targets: its
# warnings (errors with SATROUTE_WERROR) and, with SATROUTE_SANITIZE, AddressSanitizer and
# UndefinedBehaviorSanitizer. Set per target, so that a project including this one, and the
# third-party sources built with it (GoogleTest), keep their own.
set(SATROUTE_WARNINGS -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 (the Release build) warns falsely on std::string concatenation (its bug 105651).
  list(APPEND SATROUTE_WARNINGS -Wno-restrict)
endif()
if(SATROUTE_WERROR)
  list(APPEND SATROUTE_WARNINGS -Werror)
endif()
set(SATROUTE_SANITIZER_FLAGS)
if(SATROUTE_SANITIZE)
  set(SATROUTE_SANITIZER_FLAGS
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()

function(satroute_build_options)
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    target_compile_options(${target} PRIVATE ${SATROUTE_WARNINGS} ${SATROUTE_SANITIZER_FLAGS})
    if(SATROUTE_SANITIZE AND NOT type MATCHES "^(OBJECT|STATIC)_LIBRARY$")
      target_link_options(${target} PRIVATE ${SATROUTE_SANITIZER_FLAGS})
    endif()
  endforeach()
endfunction()
