# Included from the top CMakeLists.txt for Windows: voronoi.exe's resources (voronoi.rc.in), made
# from what the project says once: its version and description (project()), the copyright line
# of LICENSE (packaging/facts.cmake), and the icon rendered beside the desktop icons
# (icons/voronoi.ico, all the sizes Windows shows). MinGW's windres compiles them into the program.
enable_language(RC)
set(windows_icon ${PROJECT_SOURCE_DIR}/icons/voronoi.ico)
set(windows_manifest ${CMAKE_CURRENT_BINARY_DIR}/voronoi.exe.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/voronoi.exe.manifest.in ${windows_manifest} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/voronoi.rc.in ${CMAKE_CURRENT_BINARY_DIR}/voronoi.rc @ONLY)
target_sources(voronoi PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/voronoi.rc)
# windres reads the icon and the manifest while it compiles: a change to either compiles again.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/voronoi.rc PROPERTIES
  OBJECT_DEPENDS "${windows_icon};${windows_manifest}")
