#!/usr/bin/env python3
"""Checks that C++ sources compile on their own, as they do with -DVX_UNITY=OFF.

The unity build compiles the sources of a folder together, so a source that forgets an include
still compiles when a neighbour of its group includes the header first. This check compiles
sources one by one (`-fsyntax-only`, no precompiled header, so a forgotten standard header is
caught as well), with the exact flags CMake gives each source when unity builds are off: it
configures a second, never-built build folder `<build>/sources-alone` with -DVX_UNITY=OFF
-DVX_PCH=OFF and otherwise the settings of <build> (a copy of its cache), and reads its
compile_commands.json. Generated
headers are taken from <build>, which must have been built.

Compiling every source alone costs about as much as a build without unity groups: two to three
times the whole test build. So the test command checks only what changed since the last commit
at which every source was checked (its hash in scripts/sources-alone.base): every source changed
since then (uncommitted and new files included) and every source that reaches a changed header
through the project's own includes. `--all` checks every source; with `--record` it then writes
the current commit to scripts/sources-alone.base (commit that file). A base that is not in the
history (a shallow clone, a squashed merge) checks everything. Changes of compile flags alone are
not followed: run `--all` after one.

Usage: check-sources-alone.py --build BUILD [--all [--record]] [-j N]
"""

import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BASE_FILE = ROOT / "scripts" / "sources-alone.base"
CHECKED_DIRS = ("src/", "app/", "tests/", "bench/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def git(*args):
    result = subprocess.run(["git", "-C", str(ROOT), *args], capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


def changed_files():
    """Paths (relative to the root) changed since the base, or None for "everything"."""
    base = BASE_FILE.read_text().strip() if BASE_FILE.exists() else ""
    if not base or git("cat-file", "-e", base + "^{commit}") is None:
        return None
    diff = git("diff", "--name-only", base)
    new = git("ls-files", "--others", "--exclude-standard")
    if diff is None or new is None:
        return None
    return set(diff.split()) | set(new.split())


def project_includes(path, cache):
    """The project files `path` includes directly (quoted includes that resolve in the tree)."""
    if path in cache:
        return cache[path]
    found = []
    try:
        text = (ROOT / path).read_text(errors="replace")
    except OSError:
        text = ""
    for name in INCLUDE.findall(text):
        for base in (Path(path).parent, Path("src"), Path(".")):
            candidate = os.path.normpath(base / name)
            if (ROOT / candidate).is_file():
                found.append(candidate)
                break
    cache[path] = found
    return found


def reaches(source, changed, cache):
    """Whether `source` reaches a changed file through the project's includes."""
    seen, stack = set(), [source]
    while stack:
        path = stack.pop()
        if path in seen:
            continue
        seen.add(path)
        if path in changed:
            return True
        stack.extend(project_includes(path, cache))
    return False


def configure(build, alone):
    """Configures `alone` like `build`, with unity builds and precompiled headers off, from a
    copy of <build>'s cache and compiler checks (taken anew each time, so that it follows
    <build>'s settings), which spares it the compiler detection (most of a first configuration's
    time)."""
    alone.mkdir(parents=True, exist_ok=True)
    text = (build / "CMakeCache.txt").read_text()
    (alone / "CMakeCache.txt").write_text(text.replace(str(build), str(alone)))
    for checks in (build / "CMakeFiles").glob("[0-9]*"):
        if checks.is_dir():
            shutil.copytree(checks, alone / "CMakeFiles" / checks.name, dirs_exist_ok=True)
    args = ["cmake", "-S", str(ROOT), "-B", str(alone), "-G", "Ninja", "-DVX_UNITY=OFF",
            "-DVX_PCH=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"configuring {alone} failed:\n{result.stdout}{result.stderr}")


def syntax_command(entry, build, alone):
    """The source's compile command as -fsyntax-only, generated headers taken from <build>."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        out.append(arg.replace(str(alone), str(build)))
    return out + ["-fsyntax-only"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--all", action="store_true", help="check every source")
    parser.add_argument("--record", action="store_true",
                        help="with --all: write the current commit to the base file when all pass")
    parser.add_argument("-j", type=int, default=os.cpu_count())
    options = parser.parse_args()
    build = options.build.resolve()
    alone = build / "sources-alone"

    configure(build, alone)
    entries = json.loads((alone / "compile_commands.json").read_text())
    sources = {}
    for entry in entries:
        path = Path(entry["file"]).resolve()
        try:
            rel = str(path.relative_to(ROOT))
        except ValueError:
            continue
        if rel.startswith(CHECKED_DIRS) and rel.endswith(".cpp"):
            sources[rel] = entry

    changed = None if options.all else changed_files()
    if changed is None:
        selected = sorted(sources)
        why = "every source"
    else:
        cache = {}
        selected = sorted(s for s in sources if reaches(s, changed, cache))
        why = f"the sources that changed or reach a changed header since {BASE_FILE.name}"
    print(f"compiling alone {len(selected)} of {len(sources)} sources ({why})", flush=True)

    def check(rel):
        entry = sources[rel]
        result = subprocess.run(syntax_command(entry, build, alone), cwd=entry["directory"],
                                capture_output=True, text=True)
        return rel, result.returncode, result.stderr

    failed = []
    with ThreadPoolExecutor(max(1, options.j)) as pool:
        for rel, code, errors in pool.map(check, selected):
            if code != 0:
                failed.append(rel)
                print(f"--- {rel} does not compile on its own:\n{errors}", flush=True)
    if failed:
        print(f"{len(failed)} of {len(selected)} sources do not compile on their own: "
              + ", ".join(failed))
        return 1
    print(f"every one of the {len(selected)} compiles on its own")
    if options.all and options.record:
        head = git("rev-parse", "HEAD")
        if head and not git("status", "--porcelain", "--untracked-files=no").strip():
            BASE_FILE.write_text(head)
            print(f"recorded {head.strip()} in {BASE_FILE.relative_to(ROOT)}")
        else:
            print("uncommitted changes: nothing recorded")
    return 0


if __name__ == "__main__":
    sys.exit(main())
