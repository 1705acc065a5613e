#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# docs/architecture.md names the tree as it is: each file it names in
# backquotes is there (a bare name somewhere in the tree, a path from the
# top, {a,b} and * as the shell expands them), and each function, class,
# target or other name of the code it names in backquotes is in the
# sources (Class::member where the class is). Prints each name that is not
# and exits 1.
#   tests/architecture-names.py TOP
import glob
import os
import re
import sys

top = sys.argv[1]
SKIPPED_DIRS = {".git", "build", "build-asan", "build-cross"}
SOURCE_ENDINGS = (".c", ".h", ".cpp", ".ui", ".txt", ".cmake", ".sh", ".py", ".in", ".md", ".supp")

files = []
for root, dirs, names in os.walk(top):
    dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")]
    for name in names:
        files.append(os.path.relpath(os.path.join(root, name), top))
basenames = {os.path.basename(f) for f in files}
sources = {}
for f in files:
    if f.endswith(SOURCE_ENDINGS) and not f.startswith("docs/") or "/" not in f and not f.endswith(".md"):
        try:
            with open(os.path.join(top, f), encoding="utf-8", errors="replace") as handle:
                sources[f] = handle.read()
        except OSError:
            pass
everything = "\n".join(sources.values())


def expand(name):
    m = re.search(r"\{([^}]*)\}", name)
    if not m:
        return [name]
    return [v for part in m.group(1).split(",") for v in expand(name[: m.start()] + part + name[m.end():])]


directories = {part for f in files for part in f.split("/")[:-1]}


def file_there(name):
    if name.startswith("/") or name.endswith(".so"):
        return True     # the machine's own files, and what the build makes
    for one in expand(name):
        if "*" in one:
            pattern = one if "/" in one else "**/" + one
            if not glob.glob(os.path.join(top, pattern), recursive=True):
                return False
        elif one.endswith("/") and one.count("/") == 1:
            if one[:-1] not in directories:
                return False
        elif "/" in one:
            if not os.path.exists(os.path.join(top, one.rstrip("/"))):
                return False
        elif one not in basenames:
            return False
    return True


def word_there(word):
    # A system call may be named as the C library's wrapper or its SYS_ number.
    return re.search(r"(?<![A-Za-z0-9])" + re.escape(word) + r"(?![A-Za-z0-9_])", everything) is not None


def member_there(qualified):
    owner, member = qualified.rsplit("::", 1)
    if qualified in everything:
        return True
    pattern = r"(class|struct|namespace|enum class)\s+" + re.escape(owner.split("::")[-1]) + r"\b"
    return any(re.search(pattern, text) and re.search(r"\b" + re.escape(member) + r"\b", text)
               for text in sources.values())


FILE_LIKE = re.compile(r"^[\w./{},*-]+$")
FILE_ENDINGS = re.compile(r"\.(c|h|cpp|ui|md|sh|py|so|in|txt)(\}|$)|\.\{|\.\*$|/$")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::~?[A-Za-z_][A-Za-z0-9_]*)*(\(\))?$")

text = open(os.path.join(top, "docs/architecture.md"), encoding="utf-8").read()
missing = []
for name in sorted(set(re.findall(r"`([^`]+)`", text))):
    if FILE_LIKE.match(name) and (FILE_ENDINGS.search(name) or "/" in name):
        if not file_there(name):
            missing.append("no file " + name)
    elif IDENTIFIER.match(name):
        bare = name[:-2] if name.endswith("()") else name
        if "::" in bare and not member_there(bare) or "::" not in bare and not word_there(bare):
            missing.append("no name " + name)
for line in missing:
    print("docs/architecture.md: " + line)
sys.exit(1 if missing else 0)
