# cmake -DFILES=FILE -DFOLDERS=FILE -P uninstall.cmake: the build's uninstall target. Removes every
# file the installs wrote (cmake/modules/record_install_files.cmake), then the folders they made
# (cmake/modules/record_install_folders.cmake), deepest first and only once empty: files that
# arrived in them since stay, with their folders. What was in the prefix before is left as it was.
# The records go only once every file they name is gone; a file that cannot be removed is named, and
# the uninstall fails with the records kept, so that it can be tried again.
cmake_minimum_required(VERSION 3.16)
if(NOT FILES OR NOT FOLDERS)
  message(FATAL_ERROR "usage: cmake -DFILES=FILE -DFOLDERS=FILE -P uninstall.cmake")
endif()
if(NOT EXISTS "${FILES}")
  # Indented, as the messages below, so that CMake prints each line as it stands.
  message(FATAL_ERROR "  ${FILES} is missing: nothing was installed from this build folder")
endif()

# Sets ${out} to the paths of the record FILE, one a line, with a newline after each; empty
# when the file is missing. Read whole and split by hand
# (cmake/modules/record_install_folders.cmake).
function(read_record file out)
  set(content "")
  if(EXISTS "${file}")
    file(READ "${file}" content)
  endif()
  set(${out} "${content}" PARENT_SCOPE)
endfunction()

# Splits ${rest} (lines, a newline after each) into its first line, ${line}, and what follows.
macro(next_line)
  string(FIND "${rest}" "\n" end)
  string(SUBSTRING "${rest}" 0 ${end} line)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" ${end} -1 rest)
endmacro()

read_record("${FILES}" rest)
set(left "")
while(NOT rest STREQUAL "")
  next_line()
  if(EXISTS "${line}" OR IS_SYMLINK "${line}")
    message(STATUS "Removing ${line}")
    file(REMOVE "${line}")  # does not fail when the file stays: checked next
    if(EXISTS "${line}" OR IS_SYMLINK "${line}")
      string(APPEND left "\n    ${line}")
    endif()
  endif()
endwhile()

# A folder goes once it is empty, after the folders inside it: passes over the record until one
# removes nothing. file(GLOB) reads its argument as a pattern, so the folder's own *, ?, [ and
# \ are written as sets of one character.
read_record("${FOLDERS}" folders)
set(removed TRUE)
while(removed)
  set(removed FALSE)
  set(rest "${folders}")
  while(NOT rest STREQUAL "")
    next_line()
    if(IS_DIRECTORY "${line}" AND NOT IS_SYMLINK "${line}")
      string(REGEX REPLACE "([][*?\\\\])" "[\\1]" pattern "${line}")
      file(GLOB inside LIST_DIRECTORIES true "${pattern}/*" "${pattern}/.*")
      if(inside STREQUAL "")
        message(STATUS "Removing ${line}/")
        file(REMOVE_RECURSE "${line}")
        set(removed TRUE)
      endif()
    endif()
  endwhile()
endwhile()

if(NOT left STREQUAL "")
  message(FATAL_ERROR "  Could not remove these installed files, so kept the record ${FILES} "
    "to try again:${left}")
endif()
file(REMOVE "${FILES}" "${FOLDERS}")
