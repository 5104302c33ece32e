#!/usr/bin/env python3
"""The docs say only what is so, checked on the tree without a network or a build:

- every repository path that the contributors' pages (README.md, CONTRIBUTING.md, docs/,
  tests/README.md) name in backticks exists, relative to the page or to the root, and a bare file
  name names a file of the tree; paths under build/, which commands make, are exempt;
- every link between those pages resolves, to the page and to the heading it names;
- every command of the tree's own they quote (tools/, build-scripts/) exists, is executable, and
  knows the options given (and tools/run-tests.sh the stages named);
- every Markdown page that a script, a CMake file or a program names exists;
- dependencies run one way: no file under tools/, build-scripts/ or bench/ names a file under
  tests/, but the test command itself (tools/run-tests.sh);
- the commands of tools/ and the steps of build-scripts/ are executable, with a #! line, and the
  libraries of tools/lib/ are sourced, not executable;
- every name of a download or folder of a version (voronoi-X.Y.Z, voronoi_X.Y.Z-1) that the
  pages show is of the project's version, read by tools/lib/facts.sh: the pages write VERSION
  where any version serves, and only a record of a measurement, dated in its paragraph
  (YYYY-MM-DD), keeps the version it measured;
- every GoogleTest suite of tests/unit/ has its row in tests/README.md's table of suites.

Run with no argument, it checks this tree; each rule is also shown refusing a small planted slip
in a scratch tree, beside a case it must pass.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Where the tree's own commands live, and the one that may name tests/.
COMMAND_FOLDERS = ("tools/", "build-scripts/")
COMMAND = re.compile(r"(tools/[^/]+|build-scripts/.+)\.(sh|py)")
ONE_WAY_FOLDERS = ("tools/", "build-scripts/", "bench/")
THE_TEST_COMMAND = "tools/run-tests.sh"
# This file's fixture names missing pages on purpose.
SELF = "tests/tooling/docs_test.py"
# A bare name with one of these endings names a file of the tree.
SOURCE_ENDINGS = (".sh", ".py", ".cpp", ".h", ".c", ".cmake", ".md", ".json", ".in", ".rc")
PATH_ENDINGS = SOURCE_ENDINGS + (".js", ".txt", ".png", ".gif", ".svg", ".ico", ".desktop", ".1")
CODE_SPAN = re.compile(r"(?<!`)`([^`\n]+)`(?!`)")
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```")
OPTION = re.compile(r"^--?[A-Za-z][A-Za-z0-9-]*$")
# A word in capitals (STAGE, NAME, ARCH...) stands for what the reader fills in.
PLACEHOLDER = re.compile(r"^[A-Z][A-Z0-9_.]*$")
# A download's or its folder's name with a version in it, and a date that makes a paragraph a record.
VERSIONED_NAME = re.compile(r"(?<![\w.-])voronoi(?:-dbgsym)?[-_](\d+\.\d+\.\d+)")
DATE = re.compile(r"\b\d{4}-\d{2}-\d{2}\b")
# A GoogleTest suite, as TEST(SUITE, NAME) and TEST_F(SUITE, NAME) open its cases.
SUITE = re.compile(r"^(?:TEST|TEST_F|TEST_P)\((\w+),", re.M)
SUITES_PAGE = "tests/README.md"
# The one reading of the project's version, the scripts' own (tools/lib/facts.sh), of the tree $1.
FACTS = os.path.join(ROOT, "tools/lib/facts.sh")


def tracked_files(root):
    """Every file of the tree but the build folders and caches: git's list where there is one."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], check=True, capture_output=True).stdout
        names = [n for n in out.decode("utf-8", "surrogateescape").split("\0") if n]
        return sorted(n for n in names if os.path.lexists(os.path.join(root, n)))
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, dirs, files in os.walk(root):
            rel = os.path.relpath(folder, root)
            dirs[:] = [d for d in dirs if d not in (".git", "build", "node_modules", "__pycache__")]
            found += [os.path.normpath(os.path.join(rel, f)) for f in files]
        return sorted(found)


def pages_of(files):
    return [f for f in files if f in ("README.md", "CONTRIBUTING.md", "tests/README.md")
            or (f.startswith("docs/") and f.endswith(".md"))]


def prose_and_code(text):
    """Yields (line number, line, inside a fenced block) for each line of a page."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line.strip()):
            fenced = not fenced
            continue
        yield number, line, fenced


def slug(heading):
    """The anchor a Markdown heading gets, as GitHub makes it."""
    text = re.sub(r"[`*_]|\[|\]\([^)]*\)", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = tracked_files(root)
        self.file_set = set(self.files)
        self.folders = {os.path.dirname(f) for f in self.files}
        for folder in list(self.folders):
            while folder:
                folder = os.path.dirname(folder)
                self.folders.add(folder)
        self.basenames = {os.path.basename(f) for f in self.files}
        # The tree's top-level names: a word starting with one is a path, whatever its ending.
        self.top_names = {f.split("/")[0] for f in self.files}
        self.findings = []

    def read(self, name):
        with open(os.path.join(self.root, name), encoding="utf-8", errors="surrogateescape") as f:
            return f.read()

    def fail(self, where, what):
        self.findings.append(f"{where}: {what}")

    def exists(self, path, page):
        """Whether path names a file or folder, relative to the page's folder or to the root."""
        for base in (os.path.dirname(page), ""):
            candidate = os.path.normpath(os.path.join(base, path.rstrip("/")))
            if candidate.startswith(".."):
                continue
            if candidate in self.file_set or candidate in self.folders:
                return True
            if any(c in candidate for c in "*?") and any(
                    re.fullmatch(re.escape(candidate).replace(r"\*", "[^/]*").replace(r"\?", "."), f)
                    for f in self.files):
                return True
        return False

    # ---- The rules.

    def check_paths(self, page, number, span):
        for word in span.split():
            word = word.strip(",;:()")
            if (not word or word.startswith(("-", "/", "~", "$", "<", "http:", "https:"))
                    or "://" in word or "=" in word or "..." in word or "@" in word):
                continue
            if not re.fullmatch(r"[\w.+\-/*\[\]]+", word):
                continue
            if word.startswith("build/") or word == "build":
                continue  # made by a command
            if COMMAND.fullmatch(word) or re.search(r"[A-Z]{2,}", word):
                continue  # a command (checked as one), or a placeholder such as voronoi-VERSION/
            where = f"{page}:{number}"
            if "/" in word:
                if word.endswith(PATH_ENDINGS + ("/",)) or word.split("/")[0] in self.top_names:
                    if not self.exists(word, page):
                        self.fail(where, f"`{word}` names no file or folder of the tree")
            elif word.endswith(SOURCE_ENDINGS) and "*" not in word:
                if word not in self.basenames:
                    self.fail(where, f"`{word}` names no file of the tree")
            elif word.endswith(".*"):
                stem = word[:-1]
                if not any(b.startswith(stem) for b in self.basenames):
                    self.fail(where, f"`{word}` names no file of the tree")

    def check_commands(self, page, number, text):
        words = text.replace("\\", " ").split()
        for index, word in enumerate(words):
            if not COMMAND.fullmatch(word):
                continue
            where = f"{page}:{number}"
            if word not in self.file_set:
                self.fail(where, f"the command `{word}` does not exist")
                continue
            source = self.read(word)
            stages = self.stages() if word == THE_TEST_COMMAND else None
            for arg in words[index + 1:]:
                arg = arg.strip("`,;.)")
                if arg in ("|", "&&", ";", ">", "2>&1", "bash", "sh", "python3") or \
                        arg.startswith((">", "|")) or COMMAND.fullmatch(arg):
                    break  # the end of this command's arguments, or another command it runs
                if OPTION.match(arg):
                    if not re.search(r"(^|[\s\"'(|])" + re.escape(arg) + r"([\s\"')|=]|$)", source,
                                     re.M):
                        self.fail(where, f"`{word}` has no option {arg}")
                elif stages is not None and re.fullmatch(r"[a-z][a-z0-9-]*", arg):
                    if arg not in stages:
                        self.fail(where, f"`{word}` has no stage {arg}")
                elif stages is not None:
                    break

    def stages(self):
        return set(re.findall(r"^stage ([a-z][a-z0-9-]*) ", self.read(THE_TEST_COMMAND), re.M))

    def check_links(self, page, number, line):
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            where = f"{page}:{number}"
            if resolved not in self.file_set and resolved not in self.folders:
                self.fail(where, f"the link {target} leads nowhere")
                continue
            if anchor and resolved.endswith(".md"):
                headings = {slug(h) for h in re.findall(r"^#+ (.*)$", self.read(resolved), re.M)}
                if anchor not in headings:
                    self.fail(where, f"the link {target}: {resolved} has no heading #{anchor}")

    def check_pages(self):
        for page in pages_of(self.files):
            for number, line, fenced in prose_and_code(self.read(page)):
                if fenced:
                    self.check_commands(page, number, line)
                    continue
                self.check_links(page, number, line)
                for span in CODE_SPAN.findall(line):
                    self.check_paths(page, number, span)
                    self.check_commands(page, number, span)

    def check_named_pages(self):
        """Every Markdown page a script, a CMake file or a program names exists."""
        for name in self.files:
            if name.endswith(".md") or name == SELF or not (
                    name.endswith((".sh", ".py", ".cmake", ".cpp", ".h", ".c", ".js", ".in"))
                    or os.path.basename(name) == "CMakeLists.txt" or name == ".ci/run"):
                continue
            for number, line in enumerate(self.read(name).splitlines(), 1):
                for mention in re.findall(r"(?<![\w./${}-])([\w./-]+\.md)\b", line):
                    mention = mention.lstrip("-")
                    if not self.exists(mention, name):
                        self.fail(f"{name}:{number}", f"names the page {mention}, which does not exist")

    def check_one_way(self):
        """Commands, build steps and benchmarks never reach into tests/."""
        for name in self.files:
            if not name.startswith(ONE_WAY_FOLDERS) or name == THE_TEST_COMMAND:
                continue
            for number, line in enumerate(self.read(name).splitlines(), 1):
                if re.search(r"(^|[^\w./-])(\.\./)*tests/", line):
                    self.fail(f"{name}:{number}", "names a file under tests/ (only the test command may)")

    def check_modes(self):
        for name in self.files:
            path = os.path.join(self.root, name)
            executable = os.access(path, os.X_OK)
            if name.startswith("tools/lib/"):
                if executable:
                    self.fail(name, "a library of tools/lib/ is sourced, not executable")
            elif re.fullmatch(r"(tools/[^/]+|build-scripts/.+)\.(sh|py)", name):
                if not executable:
                    self.fail(name, "a command or build step that is not executable")
                elif not self.read(name).startswith("#!"):
                    self.fail(name, "a command or build step without a #! line")

    def check_versions(self):
        """The pages' downloads and folders are of the project's version, but in dated records."""
        said = subprocess.run(["bash", "-c", 'source "$1" && project_version "$2"', "facts", FACTS,
                               self.root], capture_output=True, text=True)
        if said.returncode != 0:
            self.fail("CMakeLists.txt", f"no project version: {said.stderr.strip()}")
            return
        version = said.stdout.strip()
        for page in pages_of(self.files):
            # Paragraphs: runs of lines between blank ones, with the number of their first line.
            lines = self.read(page).splitlines()
            start = 0
            for end in range(len(lines) + 1):
                if end < len(lines) and lines[end].strip():
                    continue
                paragraph = lines[start:end]
                if not DATE.search("\n".join(paragraph)):
                    for offset, line in enumerate(paragraph):
                        for stale in sorted(set(VERSIONED_NAME.findall(line)) - {version}):
                            self.fail(f"{page}:{start + offset + 1}",
                                      f"names version {stale}, not the project's {version} "
                                      "(write VERSION, or date the record it is)")
                start = end + 1

    def check_suites(self):
        """Every GoogleTest suite of tests/unit/ is a row of tests/README.md's table of suites."""
        if SUITES_PAGE not in self.file_set:
            return
        rows = set()
        for line in self.read(SUITES_PAGE).splitlines():
            if line.startswith("|"):
                rows.update(CODE_SPAN.findall(line.split("|")[1]))
        for name in self.files:
            if name.startswith("tests/unit/") and name.endswith(".cpp"):
                for suite in sorted(set(SUITE.findall(self.read(name))) - rows):
                    self.fail(name, f"the GoogleTest suite {suite} has no row in {SUITES_PAGE}'s table")

    def check(self):
        self.check_pages()
        self.check_named_pages()
        self.check_one_way()
        self.check_modes()
        self.check_versions()
        self.check_suites()
        return self.findings


# ---- Each rule refusing a planted slip, beside a case it must pass.

FIXTURE = {
    "tools/run-tests.sh": ("#!/usr/bin/env bash\nstage build \"\" \"Build\"\nstage suite build \"Suite\"\n"
                           "case $1 in --plan) ;; --table) ;; esac\nbash tests/x_test.sh\n", True),
    "tools/lib/harness.sh": ("# sourced\n", False),
    "build-scripts/step.sh": ("#!/usr/bin/env bash\n# see docs/testing.md\n", True),
    "tests/x_test.sh": ("#!/usr/bin/env bash\n", True),
    "docs/testing.md": ("# Testing\n\n## The stages\n\nSee [the README](../README.md).\n", False),
    "README.md": ("# Top\n\nRun `bash tools/run-tests.sh --plan suite` and read `docs/testing.md`,\n"
                  "[the stages](docs/testing.md#the-stages), `build/test/voronoi` and `harness.sh`.\n\n"
                  "```\nbash build-scripts/step.sh\n```\n\n"
                  "Download `voronoi_2.3.4-1_amd64.deb` or `voronoi-VERSION.tar.gz`.\n\n"
                  "On 2027-01-01, `voronoi-2.3.3-web.zip` was 100 bytes.\n", False),
    "CMakeLists.txt": ("project(voronoi VERSION 2.3.4 LANGUAGES CXX)\n", False),
    "tests/unit/a_test.cpp": ("TEST(Alpha, Works) {}\nTEST_F(AlphaTest,\n       Too) {}\n", False),
    "tests/README.md": ("# Tests\n\n| suite | file |\n|---|---|\n| `Alpha`, `AlphaTest` | `unit/a_test.cpp` |\n", False),
}
SLIPS = [
    ("a missing path", "README.md", "\nAnd `docs/nowhere.md`.\n", "`docs/nowhere.md` names no file"),
    ("a missing bare file", "README.md", "\nAnd `gone_test.cpp`.\n", "`gone_test.cpp` names no file"),
    ("a broken link", "docs/testing.md", "\n[x](../CONTRIBUTING.md)\n", "leads nowhere"),
    ("a link to a missing heading", "README.md", "\n[x](docs/testing.md#no-such)\n", "has no heading"),
    ("an unknown option", "README.md", "\n`bash tools/run-tests.sh --quick`\n", "has no option --quick"),
    ("an unknown stage", "README.md", "\n```\nbash tools/run-tests.sh suit\n```\n", "has no stage suit"),
    ("a missing command", "README.md", "\n`bash tools/gone.sh`\n", "`tools/gone.sh` does not exist"),
    ("a script naming a missing page", "build-scripts/step.sh", "# docs/contributing.md\n",
     "names the page docs/contributing.md"),
    ("a build step reaching into tests/", "build-scripts/step.sh", "bash tests/x_test.sh\n",
     "names a file under tests/"),
    ("a benchmark reaching into tests/", "bench/figures.sh", "source ../tests/support/frames.sh\n",
     "names a file under tests/"),
    ("a download of a stale version", "README.md", "\nThen `apt install ./voronoi_2.3.3-1_amd64.deb`.\n",
     "names version 2.3.3, not the project's 2.3.4"),
    ("a folder of a stale version", "docs/testing.md", "\nUnpack into voronoi-2.3.3/.\n",
     "names version 2.3.3"),
    ("a GoogleTest suite missing from the table", "tests/unit/a_test.cpp", "TEST(Beta, Works) {}\n",
     "the GoogleTest suite Beta has no row"),
]


def make_fixture(folder):
    for name, (text, executable) in FIXTURE.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, 0o755 if executable else 0o644)


def show_rules_failing():
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        clean = os.path.join(scratch, "clean")
        make_fixture(clean)
        findings = Tree(clean).check()
        if findings:
            print("FAILED: the clean fixture has findings:\n  " + "\n  ".join(findings))
            failures += 1
        else:
            print("ok: the clean fixture passes every rule")
        cases = [(what, name, text, expected, None) for what, name, text, expected in SLIPS]
        cases.append(("a build step that is not executable", "build-scripts/step.sh", "", "not executable", 0o644))
        cases.append(("an executable library", "tools/lib/harness.sh", "", "sourced, not executable", 0o755))
        cases.append(("a command without a #! line", "tools/cmd.sh", "echo made\n", "without a #! line", 0o755))
        for index, (what, name, text, expected, mode) in enumerate(cases):
            folder = os.path.join(scratch, str(index))
            shutil.copytree(clean, folder)
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "a", encoding="utf-8") as f:
                f.write(text)
            if mode is not None:
                os.chmod(path, mode)
            findings = Tree(folder).check()
            if len(findings) == 1 and expected in findings[0]:
                print(f"ok: {what} is refused ({findings[0]})")
            else:
                print(f"FAILED: {what}: wanted one finding with '{expected}', got {findings}")
                failures += 1
    return failures


def main():
    sys.dont_write_bytecode = True
    failures = show_rules_failing()
    findings = Tree(ROOT).check()
    for finding in findings:
        print(f"FAILED: {finding}")
    if not findings:
        print("ok: the tree's docs name only what is there")
    return 1 if failures or findings else 0


if __name__ == "__main__":
    sys.exit(main())
