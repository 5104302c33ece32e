# Included by the first install rule (packaging/CMakeLists.txt), with voronoi_install_folders (the
# folders the install puts files in, relative to the prefix or absolute) and voronoi_folder_record
# (a file in the build folder). Adds to the record each of those folders, and each of their parents,
# that does not exist yet: the folders this install makes, which cmake/modules/uninstall.cmake
# removes again. Folders that were there before are never recorded, so they stay. The record only
# grows until the uninstall, so installing twice forgets nothing.
# Records hold one path a line, as bytes: a path may hold any byte but the newline (spaces, quotes,
# ";", "[", letters of any script or none), so paths never pass through CMake lists, which split at
# ";", nor file(STRINGS), which splits at bytes beyond ASCII. A prefix with a newline could not be
# read back, and is refused before anything is installed.
# A staged install (DESTDIR, as packaging tools do) is packaged, not uninstalled: nothing to note.
cmake_policy(VERSION 3.16)  # an install script sets none of its own
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
if(CMAKE_INSTALL_PREFIX MATCHES "\n")
  string(REPLACE "\n" "\\n" shown "${CMAKE_INSTALL_PREFIX}")
  # Indented, so that CMake prints it as one line.
  message(FATAL_ERROR "  Cannot install into ${shown}: a path with a newline cannot be "
    "recorded for the uninstall")
endif()

# Appends PATH to the record FILE unless it is there already.
function(voronoi_record file path)
  set(recorded "")
  if(EXISTS "${file}")
    file(READ "${file}" recorded)
  endif()
  string(FIND "\n${recorded}" "\n${path}\n" at)
  if(at EQUAL -1)
    file(APPEND "${file}" "${path}\n")
  endif()
endfunction()

foreach(folder IN LISTS voronoi_install_folders)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  get_filename_component(folder "${folder}" ABSOLUTE)
  while(NOT EXISTS "${folder}")
    voronoi_record("${voronoi_folder_record}" "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
