#!/usr/bin/env bash
# lint.sh [format|tidy|shellcheck]...: the linters over the tree (default: all three, in that
# order), each printing what it found and failing on a finding: clang-format on the C and C++
# sources, clang-tidy on the build's compile commands (build/test, which
# `bash tools/run-tests.sh build` makes), shellcheck on every shell script. The test command's
# stages of the same names run them, some of them ahead in the background.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

lint_format() {
  # C and C++ sources, found without git: a bare machine or an exported tree has none to ask.
  find display demo tests bench tools \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
    xargs -0 clang-format --dry-run --Werror
}

lint_tidy() {
  [[ -f build/test/compile_commands.json ]] ||
    { echo "lint: no build/test/compile_commands.json: build first (bash tools/run-tests.sh build)" >&2; return 1; }
  # The same source compiled at several optimisation levels (the pixel digests) is the same code
  # to the linter: each file is checked once for each set of its other flags.
  mkdir -p build/tidy
  /usr/bin/python3 - build/test/compile_commands.json build/tidy/compile_commands.json <<'PY'
import json, re, shlex, sys
with open(sys.argv[1], encoding="utf-8") as file:
    entries = json.load(file)
seen, kept = set(), []
for entry in entries:
    words = shlex.split(entry["command"])
    # Neither the level nor the object file's name (-o NAME) tells the linter anything.
    out = words.index("-o") if "-o" in words else len(words)
    flags = [w for w in words[:out] + words[out + 2:] if not re.match(r"-O.?$", w)]
    key = (entry["file"], " ".join(flags))
    if key not in seen:
        seen.add(key)
        kept.append(entry)
with open(sys.argv[2], "w", encoding="utf-8") as file:
    json.dump(kept, file, indent=1)
print("%d compile commands of %d: each file once for each set of its other flags" % (len(kept), len(entries)))
PY
  run-clang-tidy -p build/tidy -quiet "$PWD/(display|demo|tests|bench|tools)/.*\.(cpp|c)$" \
    >build/tidy.log 2>&1 || { grep -E 'warning:|error:' build/tidy.log || cat build/tidy.log; return 1; }
  echo "no findings"
}

lint_shellcheck() {
  find . -path ./build -prune -o \( -name '*.sh' -o -path ./.ci/run \) -type f -print0 |
    xargs -0 shellcheck -x
  echo "no findings"
}

linters=("$@")
((${#linters[@]})) || linters=(format tidy shellcheck)
for linter in "${linters[@]}"; do
  case $linter in
    format | tidy | shellcheck) "lint_$linter" ;;
    *) echo "lint: no linter '$linter' (usage: lint.sh [format|tidy|shellcheck]...)" >&2; exit 2 ;;
  esac
done
