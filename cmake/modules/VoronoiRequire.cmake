# voronoi_require(NAME DEBIAN_PACKAGE [find_package arguments...]): find_package that stops the
# configure with the Debian package to install, so a missing test dependency is never skipped
# and never leaves a bare "Could NOT find".
macro(voronoi_require name debian_package)
  find_package(${name} ${ARGN})
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} is missing: install the Debian package ${debian_package} "
      "(bash tools/run-tests.sh installs everything the tests need)")
  endif()
endmacro()
