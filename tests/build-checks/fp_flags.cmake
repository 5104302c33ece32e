# Fails unless every compile in the build folder BUILD (its compile_commands.json) keeps the
# floating-point rules the pixels depend on: -ffp-contract=off, as the last word on contraction,
# and no flag that lets the compiler reorder, fuse or approximate arithmetic. The link commands
# (CMakeFiles/*/link.txt) must not carry such a flag either: a WebAssembly or LTO link compiles
# again. The same pixels on every platform can hide a loosened build, so the flags are read here.
cmake_minimum_required(VERSION 3.19)  # string(JSON)
if(NOT BUILD)
  message(FATAL_ERROR "usage: cmake -DBUILD=FOLDER -P fp_flags.cmake")
endif()
set(loosening -ffast-math -Ofast -funsafe-math-optimizations -fassociative-math -freciprocal-math
  -fno-signed-zeros -fno-trapping-math -ffinite-math-only -fno-honor-nans -fno-honor-infinities
  -fapprox-func -fcx-limited-range -fexcess-precision=fast -ffp-model=fast -ffp-model=aggressive
  -menable-unsafe-fp-math -mrecip)

# Fails, naming WHAT, at the first loosening flag in ARGUMENTS.
function(check_loosening what arguments)
  foreach(argument IN LISTS arguments)
    if(argument IN_LIST loosening OR argument MATCHES "^-mrecip=")
      message(FATAL_ERROR "${what} carries ${argument}")
    endif()
  endforeach()
endfunction()

set(database ${BUILD}/compile_commands.json)
if(NOT EXISTS ${database})
  message(FATAL_ERROR "${database} is missing")
endif()
file(READ ${database} json)
string(JSON count LENGTH "${json}")
if(count EQUAL 0)
  message(FATAL_ERROR "${database} lists no compile")
endif()
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON file GET "${json}" ${index} file)
  string(JSON command ERROR_VARIABLE no_command GET "${json}" ${index} command)
  if(no_command)
    # The other form of an entry: the arguments as a list.
    string(JSON length LENGTH "${json}" ${index} arguments)
    set(arguments "")
    math(EXPR end "${length} - 1")
    foreach(position RANGE ${end})
      string(JSON argument GET "${json}" ${index} arguments ${position})
      list(APPEND arguments "${argument}")
    endforeach()
  else()
    separate_arguments(arguments UNIX_COMMAND "${command}")
  endif()
  check_loosening("the compile of ${file}" "${arguments}")
  # The last -ffp-contract wins, so it must be the one that turns contraction off.
  set(contract "")
  foreach(argument IN LISTS arguments)
    if(argument MATCHES "^-ffp-contract=")
      set(contract "${argument}")
    endif()
  endforeach()
  if(NOT contract STREQUAL "-ffp-contract=off")
    message(FATAL_ERROR "the compile of ${file} does not end on -ffp-contract=off (${contract})")
  endif()
endforeach()

file(GLOB_RECURSE links ${BUILD}/link.txt)
list(LENGTH links link_count)
foreach(link IN LISTS links)
  file(READ ${link} text)
  separate_arguments(arguments UNIX_COMMAND "${text}")
  check_loosening("${link}" "${arguments}")
endforeach()
message(STATUS "${count} compiles and ${link_count} links keep the floating-point rules")
