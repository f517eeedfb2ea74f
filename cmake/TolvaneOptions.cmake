# Warnings, sanitizers and the helpers that declare libraries and tests.

add_library(tolvane_options INTERFACE)
target_compile_options(tolvane_options INTERFACE -Wall -Wextra)
# GCC 12's optimiser reports overlapping copies inside libstdc++'s own string concatenation
# (-Wrestrict, a known false positive of that release): noise in optimised builds only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tolvane_options INTERFACE -Wno-restrict)
endif()
if(TOLVANE_DEV_WARNINGS)
  target_compile_options(tolvane_options INTERFACE -Werror)
endif()
if(TOLVANE_SANITIZE)
  target_compile_options(tolvane_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tolvane_options INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(tolvane_options INTERFACE ${PROJECT_SOURCE_DIR})

# tolvane_library(NAME DIRS dir... [EXCLUDE file...] [DEPS target...])
# Every *.cpp directly inside the given directories belongs to the library, so a subsystem grows
# by adding files, not by editing this list. A directory without sources gives an interface
# library that only forwards its dependencies.
function(tolvane_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX ".*/${ex}$")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC tolvane_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE tolvane_options ${ARG_DEPS})
  endif()
endfunction()
