# shellcheck shell=bash
# Meeting points for processes that share a folder and nothing else (the systems stage and the
# commands inside its minimal systems). meet DIR POINT SELF OTHER...: says that SELF has come to
# POINT (the file POINT-SELF in DIR), then waits until every OTHER has come to it too. A party
# that ends says so with leave DIR SELF (the file left-SELF), whether or not it passed: meet then
# fails with one line for an OTHER that left without coming to POINT, where it would otherwise
# wait for ever. Names are words of letters, digits and dashes.
meet() {
  local dir=$1 point=$2 self=$3 other
  shift 3
  : >"$dir/$point-$self"
  for other in "$@"; do
    while [[ ! -e $dir/$point-$other ]]; do
      # It may have come to the point just before it left.
      if [[ -e $dir/left-$other && ! -e $dir/$point-$other ]]; then
        echo "meet: $other ended before it came to $point" >&2
        return 1
      fi
      sleep 0.2
    done
  done
}
leave() { : >"$1/left-$2"; }
