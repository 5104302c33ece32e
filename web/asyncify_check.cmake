# cmake -DLINK=page-link.txt -DLIST=asyncify-only.txt -DWORK=DIR -P asyncify_check.cmake: fails
# unless LIST, the functions the page's asyncify makes able to pause, fits the program as linked.
# LINK holds the page's link command, one argument a line, whose -sASYNCIFY_ONLY this check sets to
# LIST; WORK is a folder for the two links it makes.
#
# A function between the frame loop and a pause that is not on the list runs on as if the pause
# had returned, and the loop stops after its first frame; a name on the list that the program no
# longer has (renamed, or inlined by the optimiser) pauses nothing. So:
# - linked with LIST, the program has every function LIST names (the linker warns of each that is
#   not there);
# - linked with asyncify's advice, every function it finds calling emscripten_sleep directly, or a
#   function on the list directly, is on the list. The advice follows direct calls only: it
#   cannot see through a function pointer, so a function reached through one (a renderer's or a
#   video driver's) is on the list by hand, and checked by the first rule.
# Two functions the advice names are left out on purpose, with what reaches the sleep only through
# them: SDL_AtomicLock, a spin lock that waits only while another thread holds the lock, and the
# page has no threads; Emscripten_UpdateWindowFramebuffer, which serves a window surface, where
# the page draws with a renderer.
cmake_minimum_required(VERSION 3.16)
foreach(variable LINK LIST WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "asyncify_check: give -D${variable}=")
  endif()
endforeach()
set(never SDL_AtomicLock Emscripten_UpdateWindowFramebuffer)

# UTF-8: the paths may hold letters outside ASCII, which file(STRINGS) would otherwise split at.
file(STRINGS "${LINK}" command ENCODING UTF-8)
file(STRINGS "${LIST}" listed ENCODING UTF-8)
list(FILTER listed EXCLUDE REGEX "^[ \t]*$")
file(MAKE_DIRECTORY "${WORK}")
list(FILTER command EXCLUDE REGEX "^-sASYNCIFY_ONLY=")

# The link as the page makes it with LIST, into WORK.
execute_process(COMMAND ${command} "-sASYNCIFY_ONLY=@${LIST}" -o "${WORK}/listed.js"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "asyncify_check: the page's link failed:\n${output}")
endif()
string(REGEX MATCHALL "Asyncify onlylist contained a non-[a-z]+ [a-z ]+: [^\n]*" missing "${output}")
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "asyncify_check: ${LIST} names what the program does not have:\n  ${missing}")
endif()

# The advice: the same link with every function asyncify sees pause listed.
execute_process(COMMAND ${command} -sASYNCIFY_ADVISE -sASYNCIFY_IGNORE_INDIRECT
  -o "${WORK}/advised.js"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "asyncify_check: the advised link failed:\n${output}")
endif()
string(REGEX MATCHALL "\\[asyncify\\] [^\n]* can change the state due to [^\n]*" advice "${output}")
if(NOT advice)
  message(FATAL_ERROR "asyncify_check: the advised link gave no advice:\n${output}")
endif()
set(unlisted "")
foreach(line IN LISTS advice)
  string(REGEX REPLACE "^\\[asyncify\\] (.*) can change the state due to (.*)$" "\\1" function "${line}")
  string(REGEX REPLACE "^\\[asyncify\\] (.*) can change the state due to (.*)$" "\\2" callee "${line}")
  if(function IN_LIST never OR function IN_LIST listed)
    continue()
  endif()
  if(callee STREQUAL "emscripten_sleep" OR callee IN_LIST listed)
    list(APPEND unlisted "${function} (it calls ${callee})")
  endif()
endforeach()
if(unlisted)
  list(JOIN unlisted "\n  " unlisted)
  message(FATAL_ERROR "asyncify_check: ${LIST} lacks functions that pause:\n  ${unlisted}")
endif()
