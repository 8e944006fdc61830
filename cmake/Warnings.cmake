# The compiler warnings of every target, in the program's build and in the
# setup library's own. TRELAN_WERROR (on by default, and always in CI) makes
# them errors; turn it off only to try a compiler the code has not met yet.
option(TRELAN_WERROR "Treat compiler warnings as errors" ON)
add_compile_options(-Wall -Wextra -Wshadow -Wno-unused-parameter)
if(TRELAN_WERROR)
  add_compile_options(-Werror)
endif()
