#!/usr/bin/env bash
# page-sizes.sh: what the page costs to download, and what each of its size options saves. Builds
# the page (build-scripts/build-web.sh), prints the bytes of index.html, index.js and index.wasm
# on disk, gzipped (gzip -9) and in brotli (-q 11), then relinks the page's program from the same
# objects once for each option, that option alone undone, and prints the same sums for each: the
# rows of docs/performance.md. The relinks go to a folder of their own; the page is left as built.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/deps.sh
need_packages brotli gzip
page=$(bash build-scripts/build-web.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t link <"$page/web/page-link.txt"

# Prints "raw gzip brotli" summed over the files given.
sizes() {
  local raw=0 gz=0 br=0 file
  for file in "$@"; do
    raw=$((raw + $(stat -c %s "$file")))
    gz=$((gz + $(gzip -9 -c "$file" | wc -c)))
    br=$((br + $(brotli -c -q 11 "$file" | wc -c)))
  done
  echo "$raw $gz $br"
}

# Each row: what it undoes, and how ("sdl": the SDL the node programs link, not lean, with the
# dummy driver, at -O3 and not as bitcode; "only": no ASYNCIFY_ONLY list; "drop:OPTION"; "O3": the
# link at -O3, the objects still -Oz bitcode).
rows=(
  "SDL as built for the node programs" sdl
  "asyncify on every function that may pause" only
  "with emscripten's file system" drop:-sFILESYSTEM=0
  "dlmalloc rather than emmalloc" drop:-sMALLOC=emmalloc
  "the link at -O3 rather than -Oz" O3
)
relink() {
  local name=$1 change=$2 args=() arg
  for arg in "${link[@]}"; do
    case $change in
      sdl) [[ $arg == */libSDL2page.a ]] && arg=${arg%page.a}.a ;;
      only) [[ $arg == -sASYNCIFY_ONLY=* ]] && continue ;;
      drop:*) [[ $arg == "${change#drop:}" ]] && continue ;;
      O3) [[ $arg == -Oz ]] && arg=-O3 ;;
    esac
    args+=("$arg")
  done
  rm -rf "$work/relink"
  mkdir "$work/relink"
  "${args[@]}" -o "$work/relink/index.js" >"$work/relink.log" 2>&1 ||
    { cat "$work/relink.log" >&2; echo "page-sizes: the relink for '$name' failed" >&2; exit 1; }
  sizes "$page/index.html" "$work/relink/index.js" "$work/relink/index.wasm"
}

read -r raw gz br < <(sizes "$page/index.html" "$page/index.js" "$page/index.wasm")
echo "$(date -u +%F), $(. /etc/os-release && echo "$PRETTY_NAME"), $(uname -m), emcc $(emcc --version | sed -n '1s/.* \([0-9][0-9.]*\) .*/\1/p')"
printf '%-64s %8s %8s %8s\n' "the page (index.html, index.js, index.wasm)" raw gzip brotli
printf '%-64s %8d %8d %8d\n' "as built" "$raw" "$gz" "$br"
for ((i = 0; i < ${#rows[@]}; i += 2)); do
  read -r r g b < <(relink "${rows[i]}" "${rows[i + 1]}")
  printf '%-64s %8d %8d %8d  (+%d gzipped)\n' "${rows[i]}" "$r" "$g" "$b" "$((g - gz))"
done
