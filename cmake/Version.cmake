# The version every program prints for --version: the program's own ("1.31",
# the one the about box shows) and the build's (the source's git revision
# when the source is a git checkout, else the program's version).
# trelan_version(target) gives a target TRELAN_VERSION and TRELAN_BUILD.
if(NOT DEFINED TRELAN_PROGRAM_VERSION)
  set(TRELAN_PROGRAM_VERSION "1.31")
endif()
if(NOT DEFINED TRELAN_BUILD_VERSION)
  set(TRELAN_BUILD_VERSION "${TRELAN_PROGRAM_VERSION}")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/../.git")
    execute_process(COMMAND ${GIT_EXECUTABLE} -C "${CMAKE_CURRENT_LIST_DIR}/.." rev-parse --short=10 HEAD
                    OUTPUT_VARIABLE trelan_rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE trelan_rev_status)
    if(trelan_rev_status EQUAL 0 AND trelan_rev)
      set(TRELAN_BUILD_VERSION "${TRELAN_PROGRAM_VERSION}+git${trelan_rev}")
    endif()
  endif()
endif()
function(trelan_version target)
  target_compile_definitions(${target} PRIVATE
    TRELAN_VERSION="${TRELAN_PROGRAM_VERSION}" TRELAN_BUILD="${TRELAN_BUILD_VERSION}")
endfunction()
