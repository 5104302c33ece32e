# cmake -DSOURCE=DIR -DVERSION=X.Y.Z -P debian_facts.cmake: debian/ in the tree at DIR restates
# the project's facts for Debian, and must agree with them. The upstream part of debian/changelog's
# newest version (whatever its Debian revision: -2, +b1, ~bpo12+1, -1.1) is the project's version
# VERSION (project() in CMakeLists.txt), debian/control's Homepage is packaging/metadata.txt's, and
# the copyright of debian/copyright's "Files: *" is LICENSE's line. Each disagreement is named;
# the build itself never reads debian/.
set(errors "")

file(STRINGS ${SOURCE}/debian/changelog top LIMIT_COUNT 1)
# Source (EPOCH:UPSTREAM-REVISION): the revision is what follows the last hyphen.
if(NOT top MATCHES "^voronoi \\(([0-9]+:)?([^ ()]+)-([^- ()]+)\\) ")
  list(APPEND errors "debian/changelog starts with '${top}', not 'voronoi (UPSTREAM-REVISION) ...'")
elseif(NOT CMAKE_MATCH_2 STREQUAL VERSION)
  list(APPEND errors
    "debian/changelog's newest entry is of upstream version ${CMAKE_MATCH_2}, not the project's ${VERSION} (CMakeLists.txt)")
endif()

file(STRINGS ${SOURCE}/packaging/metadata.txt homepage REGEX "^Homepage: ")
file(READ ${SOURCE}/debian/control control)
string(REGEX REPLACE "\n\n.*" "" source_stanza "${control}")
if(NOT source_stanza MATCHES "(^|\n)(Homepage: [^\n]*)")
  list(APPEND errors "debian/control's source stanza has no Homepage")
elseif(NOT CMAKE_MATCH_2 STREQUAL homepage)
  list(APPEND errors "debian/control says '${CMAKE_MATCH_2}', packaging/metadata.txt '${homepage}'")
endif()

file(STRINGS ${SOURCE}/LICENSE license REGEX "^Copyright \\([Cc]\\) " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\([Cc]\\) " "" license "${license}")
file(READ ${SOURCE}/debian/copyright copyright)
if(NOT copyright MATCHES "(^|\n\n)Files: \\*\nCopyright: ([^\n]*)")
  list(APPEND errors "debian/copyright has no 'Files: *' paragraph starting with its Copyright")
elseif(NOT CMAKE_MATCH_2 STREQUAL license)
  list(APPEND errors
    "debian/copyright's 'Files: *' says 'Copyright: ${CMAKE_MATCH_2}', LICENSE 'Copyright (C) ${license}'")
endif()

if(errors)
  list(JOIN errors "\n  " errors)
  message(FATAL_ERROR "debian/ disagrees with the project:\n  ${errors}")
endif()
message(STATUS "debian/ agrees with the project (version ${VERSION}, ${homepage})")
