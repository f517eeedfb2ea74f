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
if(TOLVANE_TSAN)
  if(TOLVANE_SANITIZE)
    message(FATAL_ERROR "TOLVANE_TSAN and TOLVANE_SANITIZE cannot be combined")
  endif()
  target_compile_options(tolvane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tolvane_options INTERFACE -fsanitize=thread)
endif()

# Layers. Includes are written from the tree's root ("engine/compiler.h"), but no target has the
# root as an include directory: each library sees the headers of its own directories through a
# view in the build tree (build/include/<library>/<dir>/<header>, links to the sources), and a
# target that links a library gets that library's view with it. So a library sees exactly its own
# headers and those of the libraries it depends on (DEPS, transitively), and an include that runs
# upward does not build. Before anything is compiled, cmake/CheckLayers.cmake names such an include
# with the library's rule.

# tolvane_library(NAME DIRS dir... [EXCLUDE file...] [DEPS target...])
# Every *.cpp directly inside the given directories belongs to the library, so a subsystem grows
# by adding files, not by editing this list; so does every *.h for the library's view. A
# directory without sources gives an interface library that only forwards its dependencies.
# DEPS are the tolvane libraries this one may use (link and headers); list each library after
# the ones it depends on.
function(tolvane_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  # The view: links to the headers of the library's own directories.
  set(view ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${view})
  foreach(dir IN LISTS ARG_DIRS)
    file(MAKE_DIRECTORY ${view}/${dir})
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    foreach(header IN LISTS headers)
      get_filename_component(file ${header} NAME)
      file(CREATE_LINK ${header} ${view}/${dir}/${file} SYMBOLIC)
    endforeach()
  endforeach()
  # The directories whose headers the library may include, for the layer check.
  set(visible ${ARG_DIRS})
  foreach(dep IN LISTS ARG_DEPS)
    if(TARGET ${dep})
      get_property(known TARGET ${dep} PROPERTY TOLVANE_VISIBLE SET)
    endif()
    if(NOT TARGET ${dep} OR NOT known)
      message(FATAL_ERROR "${name}: DEPS ${dep} is not a tolvane library declared before it")
    endif()
    get_property(depVisible TARGET ${dep} PROPERTY TOLVANE_VISIBLE)
    list(APPEND visible ${depVisible})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL APPEND PROPERTY TOLVANE_LAYERS ${name})
  set_property(GLOBAL PROPERTY TOLVANE_LAYER_${name}_DIRS ${ARG_DIRS})
  set_property(GLOBAL PROPERTY TOLVANE_LAYER_${name}_VISIBLE ${visible})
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
    target_include_directories(${name} PUBLIC ${view})
    add_dependencies(${name} tolvane_layers)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE tolvane_options ${ARG_DEPS})
    target_include_directories(${name} INTERFACE ${view})
  endif()
  set_property(TARGET ${name} PROPERTY TOLVANE_VISIBLE ${visible})
endfunction()

# Writes the layer rules of every library declared so far and checks them at each build.
function(tolvane_layer_rules)
  get_property(layers GLOBAL PROPERTY TOLVANE_LAYERS)
  set(rules "set(layers ${layers})\n")
  foreach(name IN LISTS layers)
    get_property(dirs GLOBAL PROPERTY TOLVANE_LAYER_${name}_DIRS)
    get_property(visible GLOBAL PROPERTY TOLVANE_LAYER_${name}_VISIBLE)
    string(APPEND rules "set(${name}_dirs \"${dirs}\")\nset(${name}_visible \"${visible}\")\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layer_rules.cmake "${rules}")
endfunction()
add_custom_target(tolvane_layers
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DRULES=${CMAKE_BINARY_DIR}/layer_rules.cmake
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
  COMMENT "Checking that no include runs upward"
  VERBATIM)
