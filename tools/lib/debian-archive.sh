# shellcheck shell=bash disable=SC2034  # DEBIAN_* are for the sourcing script
# Sourced: where this machine gets Debian from, read from its apt sources once for every script
# that needs it (the minimal systems, the private apt set-ups), and the apt sources of a minimal
# system made from there.

# debian_archive: sets DEBIAN_URI, DEBIAN_SUITE and DEBIAN_SIGNED_BY (may be empty) from the
# machine's main Debian entry (not the security one), as deb822 (sources.list.d/*.sources) or
# one-line (sources.list) format. Fails with one line when there is none.
debian_archive() {
  local entry="" file line
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    entry=$(awk -v RS= '/URIs:/ && !/security/ {print; exit}' "$file")
    [[ -z $entry ]] || break
  done
  if [[ -n $entry ]]; then
    # The first of each field, each read by one program that stops there itself: a reader that
    # stopped early in a pipeline would kill the writer by SIGPIPE, which pipefail reports.
    DEBIAN_URI=$(awk '/^URIs:/ {sub(/^URIs: */, ""); print $1; exit}' <<<"$entry")
    DEBIAN_SUITE=$(awk '/^Suites:/ {sub(/^Suites: */, ""); print $1; exit}' <<<"$entry")
    DEBIAN_SIGNED_BY=$(sed -n '/^Signed-By:/{s/^Signed-By: *//p;q}' <<<"$entry")
  else
    line=$(awk '/^deb / && !/security/ {print; exit}' /etc/apt/sources.list 2>/dev/null || true)
    [[ -n $line ]] || { echo "debian-archive: no Debian entry in the machine's apt sources" >&2; return 1; }
    DEBIAN_SIGNED_BY=$(sed -n 's/.*signed-by=\([^] ]*\).*/\1/p' <<<"$line")
    read -r DEBIAN_URI DEBIAN_SUITE < <(sed -E 's/^deb +(\[[^]]*\] +)?//' <<<"$line" | awk '{print $1, $2}')
  fi
  [[ -n $DEBIAN_URI && -n $DEBIAN_SUITE ]] ||
    { echo "debian-archive: the machine's Debian entry names no URI or suite" >&2; return 1; }
}

# minimal_system_sources ROOT SUITE URI: apt in the minimal system at ROOT reads SUITE from URI,
# checked with the system's own archive keyring, and resolves names as the machine does.
minimal_system_sources() {
  local root=$1 suite=$2 uri=$3
  rm -f "$root/etc/apt/sources.list"
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$uri" "$suite" \
    /usr/share/keyrings/debian-archive-keyring.gpg >"$root/etc/apt/sources.list.d/debian.sources"
  # testing's Release files carry a validity date that a machine's clock can pass.
  echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99no-valid-until"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  # A minimal system lives for one command and is thrown away: dpkg need not sync each file it
  # unpacks to the disk, which takes a quarter of an install's time there.
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
  # apt runs dpkg in the command's own session rather than a session of its own on a terminal
  # of its own: the priority the command runs at (a system made in the background) holds for
  # dpkg's work too.
  echo 'Dpkg::Use-Pty "false";' >"$root/etc/apt/apt.conf.d/99no-pty"
}
