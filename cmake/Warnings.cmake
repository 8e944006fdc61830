# The compiler warnings of every target, in the program's build and in the
# setup library's own. TRELAN_WERROR makes them errors: off by default, so
# that a packager's build with another compiler or other flags still builds;
# the project's own `make` and CI turn it on.
option(TRELAN_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wshadow)
# GCC 12 at -O3 warns of an overlapping memcpy inside std::basic_string's
# _M_replace when a short literal is assigned or appended (GCC bug 105329,
# also 105651); the copies cannot overlap. Fenced for GCC 12 only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(TRELAN_WERROR)
  add_compile_options(-Werror)
endif()
