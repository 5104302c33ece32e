# Included by the last install rule (packaging/CMakeLists.txt), with voronoi_file_record (a file in
# the build folder): adds every file this install wrote to the record that
# cmake/modules/uninstall.cmake reads, one path a line, after
# cmake/modules/record_install_folders.cmake has refused a prefix it could not record and defined
# voronoi_record.
# CMake collects the files in the list CMAKE_INSTALL_MANIFEST_FILES, which a ";" in the prefix
# splits (its own install_manifest.txt then names files that do not exist). The list's text is the
# paths joined by ";", and the paths under the prefix are the prefix, "/" and a name of this
# project's, which holds no ";": read that way, each path comes back whole.
cmake_policy(VERSION 3.16)
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(rest "${CMAKE_INSTALL_MANIFEST_FILES}")
string(LENGTH "${CMAKE_INSTALL_PREFIX}/" prefix_length)
while(NOT rest STREQUAL "")
  set(skip 0)
  string(FIND "${rest}" "${CMAKE_INSTALL_PREFIX}/" at)
  if(at EQUAL 0)
    set(skip ${prefix_length})  # a file under the prefix: its name ends at the next ";"
  endif()
  string(SUBSTRING "${rest}" ${skip} -1 name)
  string(FIND "${name}" ";" end)
  if(end EQUAL -1)
    set(rest "")
  else()
    string(SUBSTRING "${name}" 0 ${end} name)
    math(EXPR next "${skip} + ${end} + 1")
    string(SUBSTRING "${rest}" ${next} -1 rest)
  endif()
  string(SUBSTRING "${CMAKE_INSTALL_PREFIX}/" 0 ${skip} base)
  voronoi_record("${voronoi_file_record}" "${base}${name}")
endwhile()
