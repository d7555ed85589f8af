#!/usr/bin/env python3
"""Lists the C++ functions longer than a limit, longest first, so they can be split along their
steps:
    python3 scripts/long-functions.py [--limit=80] [folder or file ...]   (default: src app)
A function counts from the line its declaration starts on to its closing brace; a lambda or a
local class counts with the function that holds it. Exits with 1 when it lists one.

The reading is by braces, with comments, literals and preprocessor lines left out, so a function
whose braces differ between #if branches is measured wrongly: the list is a guide for a reader,
not a check the test command runs."""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
# A brace that opens a scope which holds declarations rather than statements.
SCOPE = re.compile(r"\b(namespace|class|struct|union|enum)\b[^()]*$|\bextern\s*\"\"\s*$")
RAW_STRING = re.compile(r'R"([^()\\\s]{0,16})\(')


def blank(text):
    """The text with everything but newlines turned into spaces."""
    return re.sub(r"[^\n]", " ", text)


def code_only(text):
    """The text with comments, string and character literals and preprocessor lines blanked out,
    every character keeping its place, so braces inside them do not count."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and text[i:].lstrip(" \t").startswith("#"):
            end = i
            while True:  # a directive runs on over lines that end in a backslash
                end = text.find("\n", end)
                if end < 0 or text[end - 1] != "\\":
                    break
                end += 1
            end = n if end < 0 else end
            out.append(blank(text[i:end]))
            i = end
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(blank(text[i:end]))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(blank(text[i:end]))
            i = end
        elif (raw := RAW_STRING.match(text, i)) and (i == 0 or not (text[i - 1].isalnum()
                                                                    or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, raw.end())
            end = n if end < 0 else end + len(close)
            out.append(blank(text[i:end]))
            i = end
        elif c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator: 1'000'000
            out.append(" ")
            i += 1
        elif c in "\"'":
            end = i + 1
            while end < n and text[end] != c and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, n)
            out.append(blank(text[i:end]))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(text):
    """(start offset, end offset) of each function body at namespace or class scope."""
    code = code_only(text)
    stack = []  # the open braces: "scope", "function" or "block"
    start = 0  # where the declaration being read began
    for i, c in enumerate(code):
        in_scope = all(kind == "scope" for kind, _ in stack)
        if c == "{":
            head = code[start:i]
            if in_scope and SCOPE.search(head.strip()):
                stack.append(("scope", i))
            elif in_scope and ")" in head:
                stack.append(("function", start + len(head) - len(head.lstrip())))
            else:
                stack.append(("block", i))
            start = i + 1
        elif c == "}":
            if stack:
                kind, at = stack.pop()
                if kind == "function":
                    yield at, i
            start = i + 1
        elif c == ";" and in_scope:
            start = i + 1


def name_of(text, start):
    head = text[start:text.find("(", start)] if "(" in text[start:start + 400] else ""
    words = head.split()
    return words[-1] if words else "?"


def long_functions(path, limit):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for start, end in functions(text):
        first = text.count("\n", 0, start) + 1
        last = text.count("\n", 0, end) + 1
        if last - first + 1 > limit:
            yield last - first + 1, f"{path}:{first}", name_of(text, start)


def source_files(places):
    for place in places:
        if os.path.isfile(place):
            yield place
            continue
        for folder, dirs, files in os.walk(place):
            dirs[:] = sorted(d for d in dirs if d != "node_modules")
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


def main(argv):
    limit = 80
    places = []
    for arg in argv:
        if arg.startswith("--limit="):
            limit = int(arg.split("=", 1)[1])
        else:
            places.append(arg)
    found = [row for path in source_files(places or ["src", "app"])
             for row in long_functions(path, limit)]
    for lines, where, name in sorted(found, key=lambda row: (-row[0], row[1])):
        print(f"{lines:5} {where} {name}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
