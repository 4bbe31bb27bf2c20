# The benchmark programs: the suite's four (Sorters/CMakeLists.txt) and the
# reference sorters (References/CMakeLists.txt), each one line of its list.
# Read by the build into global properties:
#   VELMO_BENCHMARK_PROGRAMS  every program built, in the order of the lists
#   VELMO_SUITE_PROGRAMS      the suite's own programs
# and written by velmo_write_program_tables into generated/ of the build
# directory, from the templates beside this file.

set(VELMO_TEMPLATE_DIR ${CMAKE_CURRENT_LIST_DIR})

# velmo_add_benchmark_program(NAME [REFERENCE] [RADIX] [PARALLEL HOW] [TYPES type...] [PACKAGES package...]),
# called in the directory that holds the program's own: the program NAME is
# the sorter in NAME/<id>.h there (Sorters/ for the suite's programs,
# References/ for the reference sorters), where <id> is NAME with every dash
# made an underscore (a C++ identifier, as is the sorter's struct
# <id>_sorter). REFERENCE marks a sorter the suite's own are measured
# against; the build writes its main, which only hands the sorter to the
# harness. Each of the suite's own programs keeps its main beside its sorter,
# in Sorters/NAME/main.cpp. TYPES names the element types it sorts (the
# record's names: int, pair, record, uint64, double), all of them when left
# out. PARALLEL marks a program that sorts on several threads and says how
# it takes them; the one way so far is `affinity`: one thread for each
# processor the process may run on (its affinity mask, as taskset or
# sweep run --cpus set it). RADIX marks a sort that orders by the keys'
# digits (a radix sort or a hybrid of one), not by comparisons alone: the
# report does not weigh its work against n log2 n. Without one of its
# packages the program is left out, with one message that names the package.
function(velmo_add_benchmark_program name)
  cmake_parse_arguments(PROGRAM "REFERENCE;RADIX" "PARALLEL" "TYPES;PACKAGES" ${ARGN})
  if(DEFINED PROGRAM_PARALLEL AND NOT PROGRAM_PARALLEL STREQUAL "affinity")
    message(FATAL_ERROR "${name}: PARALLEL ${PROGRAM_PARALLEL}: a parallel program takes its threads by affinity")
  endif()
  foreach(package IN LISTS PROGRAM_PACKAGES)
    if(NOT TARGET ${package})
      message(STATUS "Leaving out ${name}: package ${package} not found")
      return()
    endif()
  endforeach()
  string(MAKE_C_IDENTIFIER ${name} id)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(PROGRAM_REFERENCE)
    set(main ${VELMO_GENERATED_DIR}/${folder}/${name}/main.cpp)
    configure_file(${VELMO_TEMPLATE_DIR}/reference_main.cpp.in ${main} @ONLY)
  else()
    set(main ${name}/main.cpp)
  endif()
  add_executable(${name} ${main})
  target_link_libraries(${name} PRIVATE harness ${PROGRAM_PACKAGES})
  velmo_add_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY VELMO_BENCHMARK_PROGRAMS ${name})
  if(PROGRAM_PACKAGES)
    string(TOUPPER ${id} upper)
    target_link_libraries(sorters INTERFACE ${PROGRAM_PACKAGES})
    target_compile_definitions(sorters INTERFACE VELMO_HAVE_${upper})
  endif()
  list(JOIN PROGRAM_TYPES " " types)
  if(PROGRAM_REFERENCE)
    set(reference true)
  else()
    set(reference false)
  endif()
  if(PROGRAM_RADIX)
    set(comparison false)
  else()
    set(comparison true)
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY VELMO_PROGRAM_ENTRIES
               "    {\"${name}\", \"${types}\", ${reference}, \"${PROGRAM_PARALLEL}\", ${comparison}},\n")
  set_property(GLOBAL APPEND_STRING PROPERTY VELMO_SORTER_INCLUDES "#include \"${folder}/${name}/${id}.h\"\n")
  if(PROGRAM_REFERENCE)
    set_property(GLOBAL APPEND PROPERTY VELMO_REFERENCE_SORTERS ${id}_sorter)
  else()
    set_property(GLOBAL APPEND PROPERTY VELMO_SUITE_SORTERS ${id}_sorter)
    set_property(GLOBAL APPEND PROPERTY VELMO_SUITE_PROGRAMS ${name})
  endif()
endfunction()


# Writes the program table that the harness and `sweep` read
# (benchmark_programs.h) and the sorter list of the tests, fuzz targets and
# benchmarks (Sorters/all_sorters.h); called once both lists are read.
function(velmo_write_program_tables)
  get_property(program_entries GLOBAL PROPERTY VELMO_PROGRAM_ENTRIES)
  configure_file(${VELMO_TEMPLATE_DIR}/benchmark_programs.h.in ${VELMO_GENERATED_DIR}/benchmark_programs.h @ONLY)

  get_property(sorter_includes GLOBAL PROPERTY VELMO_SORTER_INCLUDES)
  get_property(suite_sorters GLOBAL PROPERTY VELMO_SUITE_SORTERS)
  get_property(reference_sorters GLOBAL PROPERTY VELMO_REFERENCE_SORTERS)
  list(JOIN suite_sorters ", " suite_list)
  list(JOIN reference_sorters ", " reference_list)
  set(all_list "${suite_list}")
  if(suite_list AND reference_list)
    string(APPEND all_list ", ")
  endif()
  string(APPEND all_list "${reference_list}")
  configure_file(${VELMO_TEMPLATE_DIR}/all_sorters.h.in ${VELMO_GENERATED_DIR}/Sorters/all_sorters.h @ONLY)
endfunction()
