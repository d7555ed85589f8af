#!/usr/bin/env python3
"""Checks that the layers of the C++ code hold: every file under src/ and app/ includes only
headers of its own layer and of the layers it may use, and only the platform layer includes the
operating system's own headers. The test command runs it; by hand:
    python3 scripts/check-layers.py [project folder]
It prints each include that runs up or sideways, or reaches the operating system outside the
platform layer, and exits with 1 when there is one."""

import os
import re
import sys

# The layers, lowest first: (name, folders, the layers it uses directly). A layer may include its
# own headers and those of every layer it reaches through the ones it names. A folder written
# "src/commands/*" makes each of its subfolders a layer of its own (the command areas): areas
# never include each other, only what lies beneath them.
LAYERS = [
    ("platform", ["src/platform"], []),
    ("lib", ["src/lib"], ["platform"]),
    ("store", ["src/store"], ["lib"]),
    ("state", ["src/state"], ["store"]),
    ("motw", ["src/motw"], ["state"]),
    ("qol_settings", ["src/qol_settings"], ["state"]),
    ("patcher", ["src/patcher"], ["state", "motw"]),
    ("verifier", ["src/verifier"], ["patcher"]),
    ("launcher", ["src/launcher"], ["state"]),
    ("diagnostics_archive", ["src/diagnostics_archive"], ["state"]),
    ("commands", ["src/commands"],
     ["verifier", "launcher", "diagnostics_archive", "qol_settings"]),
    ("command area", ["src/commands/*"], ["commands"]),
    # The desktop framework implements the launcher library's application interface (lib) and
    # the key-value store facility; it knows nothing of patching, launching or the commands.
    ("framework", ["src/framework"], ["store"]),
    ("app", ["app"], ["framework"]),
    ("shell", ["src/shell"], ["app", "command area"]),
]

# Headers made at build time (in the build folder), by their first path component.
GENERATED = {"embedded"}

# The operating system's own interface (POSIX, Linux, Win32): only the platform layer includes
# it, so every call of the system is made there. The C library's standard parts come in through
# the C++ headers (<cerrno>, <csignal>, <clocale>, ...); the libraries the layers are built on
# (GLib, GTK, WebKitGTK, curl, OpenSSL, ...) are not the system.
PLATFORM_LAYER = "platform"
SYSTEM_HEADERS = {
    "aio.h", "dirent.h", "dlfcn.h", "fcntl.h", "fnmatch.h", "ftw.h", "glob.h", "grp.h", "iconv.h",
    "ifaddrs.h", "io.h", "langinfo.h", "libgen.h", "locale.h", "mqueue.h", "netdb.h", "poll.h",
    "pthread.h", "pwd.h", "sched.h", "semaphore.h", "shlobj.h", "signal.h", "spawn.h", "strings.h",
    "syslog.h", "termios.h", "unistd.h", "utime.h", "utmp.h", "windows.h", "winsock2.h",
    "wordexp.h", "ws2tcpip.h",
}
SYSTEM_FOLDERS = {"arpa", "asm", "linux", "net", "netinet", "sys"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def check_table():
    """The table itself: every layer named once and using only layers named above it."""
    seen = set()
    for name, _, uses in LAYERS:
        if name in seen:
            raise SystemExit(f"check-layers: layer {name} is named twice")
        for lower in uses:
            if lower not in seen:
                raise SystemExit(f"check-layers: {name} uses {lower}, which is not beneath it")
        seen.add(name)


def reachable():
    """Each layer's name mapped to the set of layers it may include (itself among them)."""
    reach = {}
    for name, _, uses in LAYERS:
        reach[name] = {name}.union(*(reach[lower] for lower in uses))
    return reach


def layer_of(relative):
    """(layer name, unit) of a project-relative path, or None. The unit is the layer's name, or for
    a layer of subfolders the subfolder, so that two areas never count as one."""
    parts = relative.split("/")
    best = None
    for name, folders, _ in LAYERS:
        for folder in folders:
            pattern = folder.split("/")
            if pattern[-1] == "*":
                base = pattern[:-1]
                if len(parts) > len(base) + 1 and parts[: len(base)] == base:
                    unit = "/".join(parts[: len(base) + 1])
                    match = (len(base) + 1, name, unit)
                else:
                    continue
            elif parts[: len(pattern)] == pattern and len(parts) > len(pattern):
                match = (len(pattern), name, name)
            else:
                continue
            if best is None or match[0] > best[0]:
                best = match
    return None if best is None else (best[1], best[2])


def resolve(root, including, target):
    """The project-relative path an include names: beside the including file, under src/, or
    under the project folder; None when it names no file of the project."""
    for base in (os.path.dirname(including), "src", ""):
        candidate = os.path.normpath(os.path.join(base, target))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def source_files(root):
    for top in ("src", "app"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d != "node_modules")
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def is_system_header(target):
    """Whether an angle-bracket include names the operating system's own interface: a header of
    the list, or one in a folder of the list (<sys/stat.h>, <linux/openat2.h>)."""
    name = target.strip().lower()
    return name in SYSTEM_HEADERS or ("/" in name and name.split("/")[0] in SYSTEM_FOLDERS)


def faults_of(root, relative, reach):
    own = layer_of(relative)
    if own is None:
        yield f"{relative}: its folder belongs to no layer (add it to LAYERS in this script)"
        return
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            system = SYSTEM_INCLUDE.match(line)
            if system and own[0] != PLATFORM_LAYER and is_system_header(system.group(1)):
                yield (f"{relative}:{number}: {own[1]} includes <{system.group(1)}>, the "
                       "operating system's own header: calls of the system belong in src/platform/")
                continue
            found = INCLUDE.match(line)
            if not found:
                continue
            target = found.group(1)
            where = f"{relative}:{number}"
            path = resolve(root, relative, target)
            if path is None:
                if target.split("/")[0] not in GENERATED:
                    yield f'{where}: "{target}" names no file of the project'
                continue
            other = layer_of(path)
            if other is None:
                if not path.startswith(("src/", "app/")):
                    continue  # outside the checked code (tests, generated sources)
                yield f'{where}: "{target}" lies in a folder of no layer'
            elif other[0] not in reach[own[0]] or (other[0] == own[0] and other[1] != own[1]):
                yield f'{where}: {own[1]} includes "{target}" of {other[1]}'


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    check_table()
    reach = reachable()
    faults = [fault for relative in source_files(root) for fault in faults_of(root, relative, reach)]
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} include(s) break the layers")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
