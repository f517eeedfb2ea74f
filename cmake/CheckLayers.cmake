# cmake -DROOT=<source tree> -DRULES=<build>/layer_rules.cmake -P CheckLayers.cmake
# Fails on an include of a library's source or header that names a header the library may not
# use: one outside its own directories and those of the libraries it depends on. Includes
# without a directory ("filelist_generator.h") are the file's neighbours and always allowed.
cmake_minimum_required(VERSION 3.22)
include(${RULES})
set(found "")
foreach(name IN LISTS layers)
  foreach(dir IN LISTS ${name}_dirs)
    file(GLOB files ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h)
    foreach(file IN LISTS files)
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      file(RELATIVE_PATH shown ${ROOT} ${file})
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
        get_filename_component(headerDir "${header}" DIRECTORY)
        if(headerDir STREQUAL "" OR headerDir IN_LIST ${name}_visible)
          continue()
        endif()
        list(JOIN ${name}_visible "/, " allowed)
        string(APPEND found "  ${shown} includes \"${header}\": ${name} may use only the headers "
                            "of ${allowed}/ (its own directories and its DEPS)\n")
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Includes that run against the layers (a library uses only what it is "
                      "built on; see the DEPS in its CMakeLists.txt):\n${found}")
endif()
