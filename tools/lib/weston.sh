# shellcheck shell=bash
# Sourced (by deps.sh, and by the test build through bash): weston's development files under the
# names Debian's archive and pkg-config give them, in one place. libweston's major version is part
# of both names (libweston-10-dev and libweston-10 in Debian 12, -14 in 13, ...), and the newest
# is taken; up to libweston 11 its desktop API had a pkg-config module of its own; from Debian 13
# on weston.pc is in a package of its own, weston-dev.

# The largest N of the names on standard input that are libweston-N followed by $1 ("-dev" for
# package names, "" for pkg-config modules); nothing when none is.
weston_newest_major() {
  awk -v suffix="$1" '{ name = $1 }
    match(name, /^libweston-[0-9]+/) && substr(name, RLENGTH + 1) == suffix {
      major = substr(name, 11, RLENGTH - 10) + 0
      if (major > newest) newest = major
    }
    END { if (newest) print newest }'
}

# The Debian packages that give weston and its development files in this release, one a line
# (deps.sh's package look-ups must be sourced). A look-up that fails ends the calling shell.
weston_packages() {
  local names major
  have_package_lists || exit 1
  names=$(apt-cache pkgnames) || { echo "apt-cache pkgnames failed: cannot look up libweston" >&2; exit 1; }
  major=$(weston_newest_major -dev <<<"$names")
  [[ -n $major ]] || { echo "No libweston-N-dev package in this release's package lists" >&2; exit 1; }
  printf '%s\n' weston "libweston-$major-dev"
  package_if_available weston-dev
}

# The pkg-config modules of the newest libweston installed, on one line, or nothing.
weston_modules() {
  local major
  major=$(pkg-config --list-all | weston_newest_major "") || return 1
  [[ -n $major ]] || return 0
  printf 'weston libweston-%s' "$major"
  ((major >= 12)) || printf ' libweston-desktop-%s' "$major"
  echo
}
