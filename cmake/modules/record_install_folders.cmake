# Included by the first install rule (packaging/CMakeLists.txt), with voronoi_install_folders (the
# folders the install puts files in, relative to the prefix or absolute) and voronoi_folder_record
# (a file in the build folder). Adds to the record each of those folders, and each of their
# parents, that does not exist yet: the folders this install makes, which cmake/modules/uninstall.cmake
# removes again. Folders that were there before are never recorded, so they stay. The record
# only grows until the uninstall, so installing twice forgets nothing.
# A staged install (DESTDIR, as packaging tools do) is packaged, not uninstalled: nothing to note.
cmake_policy(VERSION 3.16)  # an install script sets none of its own
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(recorded "")
if(EXISTS "${voronoi_folder_record}")
  file(STRINGS "${voronoi_folder_record}" recorded)
endif()
set(new "")
foreach(folder IN LISTS voronoi_install_folders)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  get_filename_component(folder "${folder}" ABSOLUTE)
  while(NOT EXISTS "${folder}")
    if(NOT folder IN_LIST recorded AND NOT folder IN_LIST new)
      list(APPEND new "${folder}")
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
foreach(folder IN LISTS new)
  file(APPEND "${voronoi_folder_record}" "${folder}\n")
endforeach()
