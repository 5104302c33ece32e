# Included from the top CMakeLists.txt for every platform: the project's facts that the packages
# carry, read from the project's own files and nowhere else (never from debian/, which restates
# them for Debian and may be absent, as in the upstream tarball):
#   voronoi_copyright     LICENSE's copyright line, "Copyright (C) YEARS HOLDER"
#   voronoi_authors       its holder
#   voronoi_homepage      packaging/metadata.txt's Homepage
#   voronoi_releases      its releases, newest first, each "VERSION;DATE" flattened into the list
#   voronoi_release_date  the newest release's date, YYYY-MM-DD: that of the project's version
set(facts_file ${PROJECT_SOURCE_DIR}/packaging/metadata.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${facts_file})

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE voronoi_copyright REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT voronoi_copyright MATCHES "^Copyright \\([Cc]\\) [0-9, -]+ (.+)$")
  message(FATAL_ERROR "LICENSE has no line 'Copyright (C) YEAR NAME' to name the authors by")
endif()
set(voronoi_authors "${CMAKE_MATCH_1}")

file(STRINGS ${facts_file} homepage REGEX "^Homepage: ")
if(NOT homepage MATCHES "^Homepage: (https?://[^ ;]+)$")
  message(FATAL_ERROR "packaging/metadata.txt needs one line 'Homepage: URL', not '${homepage}'")
endif()
set(voronoi_homepage "${CMAKE_MATCH_1}")

file(STRINGS ${facts_file} release_lines REGEX "^Release: ")
set(voronoi_releases "")
foreach(line IN LISTS release_lines)
  if(NOT line MATCHES "^Release: ([0-9]+\\.[0-9]+\\.[0-9]+) ([0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9])$")
    message(FATAL_ERROR "packaging/metadata.txt: '${line}' is not 'Release: X.Y.Z YYYY-MM-DD'")
  endif()
  list(APPEND voronoi_releases ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
# A new version cannot ship without its release line.
list(LENGTH voronoi_releases count)
if(count EQUAL 0)
  message(FATAL_ERROR "packaging/metadata.txt lists no release")
endif()
list(GET voronoi_releases 0 newest)
if(NOT newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/metadata.txt's newest release is ${newest}, not the project's "
    "version ${PROJECT_VERSION} (CMakeLists.txt): add a line 'Release: ${PROJECT_VERSION} DATE' first")
endif()
list(GET voronoi_releases 1 voronoi_release_date)
