# The rules of the layer table (cmake/krel_layers.cmake): each layer is one
# target made of the .cpp files directly in its FOLDERS (not recursive) and of
# the file pairs its FILES name (path without extension: the .cpp and the
# header beside it), less the pairs a FILES entry gives to another layer. A
# layer links only layers declared before it: PUBLIC those its headers
# include, PRIVATE those only its .cpp files need. Names with "::" are outside
# libraries.
#
#   krel_layer(<target> [PROGRAM] FOLDERS <folder>... FILES <pair>... PUBLIC <target>... PRIVATE <target>...)
#   ...
#   krel_layers_end()
#
# Included from CMakeLists.txt the table makes the targets; declaring fails on
# a link to a layer not declared before, or on a file pair or folder claimed
# twice. Run as a script the table writes itself as JSON (scripts/check-layers
# reads it):
#
#   cmake [-D OUTPUT=<file>] -P cmake/krel_layers.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
set(KREL_LAYERS_SCRIPT FALSE)
if(CMAKE_SCRIPT_MODE_FILE)
  set(KREL_LAYERS_SCRIPT TRUE)
endif()
set(krel_layers_declared)
set(krel_layers_FOLDERS)
set(krel_layers_FILES)
set(krel_layers_json "{\"layers\": []}")

# Every layer is known before any is made, so that a folder's sources leave
# out the pairs a later layer claims.
macro(krel_layer name)
  cmake_parse_arguments(L "PROGRAM" "" "FOLDERS;FILES;PUBLIC;PRIVATE" ${ARGN})
  if(L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "krel_layer(${name}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
  endif()
  if(name IN_LIST krel_layers_declared)
    message(FATAL_ERROR "krel_layer(${name}): declared twice")
  endif()
  foreach(dependency IN LISTS L_PUBLIC L_PRIVATE)
    if(NOT dependency MATCHES "::" AND NOT dependency IN_LIST krel_layers_declared)
      message(FATAL_ERROR "krel_layer(${name}): links ${dependency}, which is not a layer declared before it")
    endif()
  endforeach()
  foreach(kind IN ITEMS FOLDERS FILES)
    foreach(item IN LISTS L_${kind})
      if(item IN_LIST krel_layers_${kind})
        message(FATAL_ERROR "krel_layer(${name}): ${item} is claimed twice")
      endif()
      list(APPEND krel_layers_${kind} ${item})
    endforeach()
  endforeach()
  list(APPEND krel_layers_declared ${name})
  set(krel_layer_${name}_program ${L_PROGRAM})
  set(krel_layer_${name}_folders ${L_FOLDERS})
  set(krel_layer_${name}_files ${L_FILES})
  set(krel_layer_${name}_public ${L_PUBLIC})
  set(krel_layer_${name}_private ${L_PRIVATE})

  string(JSON index LENGTH "${krel_layers_json}" layers)
  set(entry "{}")
  string(JSON entry SET "${entry}" name "\"${name}\"")
  if(L_PROGRAM)
    string(JSON entry SET "${entry}" program true)
  else()
    string(JSON entry SET "${entry}" program false)
  endif()
  foreach(key FOLDERS FILES PUBLIC PRIVATE)
    set(items)
    foreach(item IN LISTS L_${key})
      list(APPEND items "\"${item}\"")
    endforeach()
    list(JOIN items ", " items)
    string(TOLOWER ${key} field)
    string(JSON entry SET "${entry}" ${field} "[${items}]")
  endforeach()
  string(JSON krel_layers_json SET "${krel_layers_json}" layers ${index} "${entry}")
endmacro()

# Makes the targets of the declared layers.
function(krel_make_layers)
  foreach(name IN LISTS krel_layers_declared)
    set(sources)
    foreach(folder IN LISTS krel_layer_${name}_folders)
      file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
      foreach(source IN LISTS folder_sources)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
        string(REGEX REPLACE "\\.cpp$" "" pair ${relative})
        if(NOT pair IN_LIST krel_layers_FILES)
          list(APPEND sources ${source})
        endif()
      endforeach()
    endforeach()
    foreach(pair IN LISTS krel_layer_${name}_files)
      if(EXISTS ${PROJECT_SOURCE_DIR}/${pair}.cpp)
        list(APPEND sources ${PROJECT_SOURCE_DIR}/${pair}.cpp)
      endif()
    endforeach()
    if(krel_layer_${name}_program)
      add_executable(${name} ${sources})
    else()
      if(NOT sources)
        set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
      endif()
      add_library(${name} STATIC ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${krel_layer_${name}_public} PRIVATE ${krel_layer_${name}_private})
  endforeach()
endfunction()

# Ends the table: makes the targets (KREL_LAYERS lists them, bottom first),
# or, run as a script, writes the table as JSON.
macro(krel_layers_end)
  set(KREL_LAYERS ${krel_layers_declared})
  if(KREL_LAYERS_SCRIPT)
    if(OUTPUT)
      file(WRITE "${OUTPUT}" "${krel_layers_json}\n")
    else()
      execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${krel_layers_json}")
    endif()
  else()
    krel_make_layers()
  endif()
endmacro()

