# Writes the command-line reference, docs/reference/command-lines.md, from
# what the built programs answer to --help and print on a malformed command
# line, so that the reference says what the programs say.
#
#   cmake -DBIN_DIR=DIR -DPROGRAMS=P1,P2,... -DREFERENCE=FILE [-DCHECK=FRESH] -P command_lines.cmake
#
# PROGRAMS are the benchmark programs to show. Without CHECK it writes
# REFERENCE. With CHECK it writes the text to FRESH and fails when REFERENCE
# differs from it: the test that keeps the committed file current.

string(REPLACE "," ";" benchmark_programs "${PROGRAMS}")

set(page "")

# Appends the text of a fenced block.
function(append_block text)
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  set(page "${page}```text\n${text}```\n" PARENT_SCOPE)
endfunction()

# Runs BIN_DIR/program with the arguments; fails unless it exits with
# `status`. Sets out and err in the caller.
function(run_program program status)
  execute_process(COMMAND ${BIN_DIR}/${program} ${ARGN}
                  OUTPUT_VARIABLE o ERROR_VARIABLE e RESULT_VARIABLE r)
  if(NOT r STREQUAL status)
    string(REPLACE ";" " " args "${ARGN}")
    message(FATAL_ERROR "${program} ${args} exited with ${r}, not ${status}: ${e}")
  endif()
  set(out "${o}" PARENT_SCOPE)
  set(err "${e}" PARENT_SCOPE)
endfunction()

# One program's section: its --help, and what a malformed command line
# writes to standard error.
function(append_program heading program)
  run_program(${program} 0 --help)
  set(help "${out}")
  run_program(${program} 1 ${ARGN})
  set(words ${program} ${ARGN})
  list(JOIN words " " malformed)
  if(ARGN)
    set(malformed "A malformed command line (`${malformed}`)")
  else()
    set(malformed "A malformed command line (`${malformed}` alone)")
  endif()
  string(APPEND page "${heading}\n\n`${program} --help` writes to standard output:\n\n")
  append_block("${help}")
  string(LENGTH "${err}" length)
  string(SUBSTRING "${help}" 0 ${length} start)
  if(length GREATER 0 AND start STREQUAL err)
    string(REGEX MATCHALL "\n" breaks "${err}")
    list(LENGTH breaks lines)
    if(lines EQUAL 1)
      set(lines "line")
    else()
      set(lines "${lines} lines")
    endif()
    string(APPEND page "\n${malformed} writes the first ${lines} of it, the usage, to standard error, "
                       "with exit status 1.\n\n")
  else()
    string(APPEND page "\n${malformed} writes to standard error, with exit status 1:\n\n")
    append_block("${err}")
    string(APPEND page "\n")
  endif()
  set(page "${page}" PARENT_SCOPE)
endfunction()

string(APPEND page
  "# Command lines\n"
  "\n"
  "<!-- Written by the build from the programs' own help texts; do not edit. After changing a\n"
  "     help or usage text: cmake --build --preset release --target command-lines -->\n"
  "\n"
  "What every program of the suite answers to `--help`, and what it writes on a malformed command\n"
  "line, as built from this checkout. The guide explains them task by task: [one program, one\n"
  "input](../guide/one-program.md), [sweeps](../guide/sweeps.md).\n"
  "\n"
  "## The benchmark programs\n"
  "\n"
  "The suite's programs, then the first reference sorter: every reference sorter prints its text\n"
  "under its own name, and one that sorts only some element types adds a line that names them.\n"
  "\n")
foreach(program IN LISTS benchmark_programs)
  append_program("### ${program}" ${program})
endforeach()
append_program("## seedloom" seedloom)
append_program("## ramflood" ramflood)
# event-probe takes no arguments, so one is a malformed command line.
append_program("## event-probe" event-probe unexpected-argument)
append_program("## sweep" sweep)
# sweep's subcommands, in the order its help lists them: the first word of
# each line of its Subcommands section.
run_program(sweep 0 --help)
string(REGEX MATCH "\nSubcommands:\n(  [^\n]*\n)+" section "${out}")
string(REGEX MATCHALL "\n  [a-z-]+" sweep_commands "${section}")
list(TRANSFORM sweep_commands STRIP)
if(NOT sweep_commands)
  message(FATAL_ERROR "sweep --help lists no subcommands")
endif()
foreach(command IN LISTS sweep_commands)
  run_program(sweep 0 ${command} --help)
  string(APPEND page "### sweep ${command}\n\n`sweep ${command} --help` writes to standard output:\n\n")
  append_block("${out}")
  string(APPEND page "\n")
endforeach()
string(REGEX REPLACE "\n+$" "\n" page "${page}")

if(NOT DEFINED CHECK)
  file(WRITE ${REFERENCE} "${page}")
  return()
endif()
file(WRITE ${CHECK} "${page}")
file(READ ${REFERENCE} committed)
if(NOT committed STREQUAL page)
  message(FATAL_ERROR
    "${REFERENCE} differs from what the built programs print (see ${CHECK}). "
    "Rewrite it with `cmake --build --preset release --target command-lines` and commit it.")
endif()
