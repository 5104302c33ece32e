# Runs each command in PROGRAMS and fails unless all print the same, non-empty output. An entry
# is one command line, split into words as the shell splits them: it may hold a launcher before
# the program ("qemu-aarch64 -L /usr/aarch64-linux-gnu digest"), and a word with spaces in it,
# such as a path in a checkout whose path has some, goes in double quotes
# (node "/home/a user/voronoi/build/digest.js"); not in single quotes, which cmake -D strips from
# a value that starts and ends with one. Line ends are compared without carriage returns, which
# Windows programs print.
foreach(program IN LISTS PROGRAMS)
  separate_arguments(command UNIX_COMMAND "${program}")
  execute_process(COMMAND ${command} OUTPUT_VARIABLE output RESULT_VARIABLE result)
  string(REPLACE "\r" "" output "${output}")
  if(NOT result EQUAL 0 OR output STREQUAL "")
    message(FATAL_ERROR "${program} failed (${result})")
  endif()
  message(STATUS "${program}:\n${output}")
  if(DEFINED first_output AND NOT output STREQUAL first_output)
    message(FATAL_ERROR "${program} paints different pixels than ${first_program}")
  endif()
  set(first_output "${output}")
  set(first_program "${program}")
endforeach()
