# shellcheck shell=bash
# Sourced by the scripts that make or check a release: the one reading of the project's facts
# that they need, each by one function. The build reads the same files itself
# (packaging/facts.cmake, and its check that debian/ agrees). Each function takes the
# project's root (default: the working directory), prints the fact, and fails with one line on
# standard error where the file does not hold it in its form. Each sed stops at its line itself:
# a reader that stopped early could kill it.

# The project's version, X.Y.Z: project(voronoi VERSION X.Y.Z ...) in CMakeLists.txt.
project_version() {
  local version
  version=$(sed -n '/^project(voronoi VERSION /{s/^project(voronoi VERSION \([^ )]*\).*/\1/p;q}' \
    "${1:-.}/CMakeLists.txt")
  [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    { echo "no project(voronoi VERSION X.Y.Z ...) in ${1:-.}/CMakeLists.txt" >&2; return 1; }
  echo "$version"
}

# packaging/metadata.txt's newest release (its first Release: line) as "VERSION DATE".
newest_release() {
  local release
  release=$(sed -n '/^Release: /{s///p;q}' "${1:-.}/packaging/metadata.txt")
  [[ $release =~ ^[0-9]+\.[0-9]+\.[0-9]+\ [0-9]{4}-[01][0-9]-[0-3][0-9]$ ]] ||
    { echo "${1:-.}/packaging/metadata.txt's first line 'Release: X.Y.Z YYYY-MM-DD' is '$release'" >&2; return 1; }
  echo "$release"
}

# The newest release's date, YYYY-MM-DD: that of the project's version, which it must be.
release_date() {
  local release version
  release=$(newest_release "${1:-.}") && version=$(project_version "${1:-.}") || return 1
  [[ ${release% *} == "$version" ]] ||
    { echo "packaging/metadata.txt's newest release is ${release% *}, not the project's version $version" >&2; return 1; }
  echo "${release#* }"
}

# The packages' version: debian/changelog's newest, the project's version with a Debian revision.
debian_version() {
  local debian version
  debian=$(sed -n '1s/^voronoi (\([^)]*\)).*/\1/p' "${1:-.}/debian/changelog") &&
    version=$(project_version "${1:-.}") || return 1
  [[ $debian =~ ^([0-9]+:)?"$version"-[^-]+$ ]] ||
    { echo "debian/changelog's newest version '$debian' is not of $version" >&2; return 1; }
  echo "$debian"
}

# LICENSE's copyright line, "Copyright (C) YEARS HOLDER".
copyright_line() {
  local line
  line=$(sed -n '/^Copyright /{p;q}' "${1:-.}/LICENSE")
  [[ -n $line ]] || { echo "${1:-.}/LICENSE has no Copyright line" >&2; return 1; }
  echo "$line"
}
