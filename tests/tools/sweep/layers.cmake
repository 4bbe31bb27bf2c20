# Checks that sweep's layers include downwards only: run with
#   cmake -DSWEEP_DIR=<tools/sweep> -P layers.cmake
# The layers and what each links are read from SWEEP_DIR/CMakeLists.txt, the
# sweep_layer(NAME SOURCES ... LINK ...) calls. A file of a layer may include
# the headers of its own layer and of the layers it links, directly or not;
# the headers of CLI11, nlohmann/json, SQLite and Boost only in a layer that
# links that library itself. The links must go one way: no layer may reach
# itself through them. Every source file must belong to a layer.

cmake_minimum_required(VERSION 3.25)

if(NOT SWEEP_DIR)
  message(FATAL_ERROR "give -DSWEEP_DIR=<the tools/sweep folder>")
endif()

file(READ ${SWEEP_DIR}/CMakeLists.txt cmake_text)
string(REGEX MATCHALL "sweep_layer\\([a-z]+[^)]*\\)" calls "${cmake_text}")
set(layers)
foreach(call IN LISTS calls)
  string(REGEX REPLACE "^sweep_layer\\(([a-z]+).*" "\\1" layer "${call}")
  string(REGEX REPLACE ".*LINK([^)]*)\\)$" "\\1" links "${call}")
  string(REGEX MATCHALL "[A-Za-z0-9_:]+" links "${links}")
  list(APPEND layers ${layer})
  set(direct_${layer} ${links})
endforeach()
if(NOT layers)
  message(FATAL_ERROR "${SWEEP_DIR}/CMakeLists.txt declares no sweep_layer")
endif()

# reach_<layer>: the layers that <layer> links, directly or through others.
foreach(layer IN LISTS layers)
  set(reach)
  set(todo ${direct_${layer}})
  while(todo)
    list(POP_FRONT todo next)
    if(next MATCHES "^sweep_([a-z]+)$" AND CMAKE_MATCH_1 IN_LIST layers)
      set(lower ${CMAKE_MATCH_1})
      if(NOT lower IN_LIST reach)
        list(APPEND reach ${lower})
        list(APPEND todo ${direct_${lower}})
      endif()
    endif()
  endwhile()
  set(reach_${layer} ${reach})
endforeach()

list(JOIN layers ", " layer_names)
set(faults)
foreach(layer IN LISTS layers)
  if(layer IN_LIST reach_${layer})
    list(APPEND faults "layer ${layer} reaches itself through its links: links must go one way")
  endif()
endforeach()

# The headers of a library, by the target that a layer must link to include them.
set(library_headers "CLI/=CLI11::CLI11" "nlohmann/=nlohmann_json::nlohmann_json" "sqlite3.h=SQLite::SQLite3"
                    "boost/=sweep_boost_math")

file(GLOB_RECURSE files RELATIVE ${SWEEP_DIR} ${SWEEP_DIR}/*.h ${SWEEP_DIR}/*.cpp)
foreach(file IN LISTS files)
  if(NOT file MATCHES "^([a-z]+)/[^/]+$" OR NOT CMAKE_MATCH_1 IN_LIST layers)
    list(APPEND faults "${file} is in no layer: put it in the folder of one (${layer_names})")
    continue()
  endif()
  set(layer ${CMAKE_MATCH_1})
  file(STRINGS ${SWEEP_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "\"tools/sweep/([a-z]+)/")
      set(included ${CMAKE_MATCH_1})
      if(NOT included STREQUAL layer AND NOT included IN_LIST reach_${layer})
        list(APPEND faults "${file} (layer ${layer}) includes the higher or unlinked layer ${included}: ${line}")
      endif()
    elseif(line MATCHES "\"tools/sweep/")
      list(APPEND faults "${file} includes a header outside sweep's layers: ${line}")
    elseif(line MATCHES "<([^>]+)>")
      set(header ${CMAKE_MATCH_1})
      foreach(entry IN LISTS library_headers)
        string(REPLACE "=" ";" entry "${entry}")
        list(GET entry 0 prefix)
        list(GET entry 1 target)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0 AND NOT target IN_LIST direct_${layer})
          list(APPEND faults "${file} (layer ${layer}) includes <${header}>, whose library ${target} its layer does not link")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "sweep's layers:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "sweep's layers: ${count} files include only downwards")
