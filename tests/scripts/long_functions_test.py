#!/usr/bin/env python3
"""The list of long functions over small source files: what counts as a function, where it
starts and ends, and what must not move a brace count (comments, literals, directives)."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "long-functions.py")


def body(lines):
    """`lines` statement lines."""
    return "".join(f"    step({i});\n" for i in range(lines))


# (what the file shows, its text, the functions over 5 lines as "lines name")
CASES = [
    ("a function is measured from its first line to its closing brace",
     "int f(int a) {\n" + body(4) + "}\nint g() {\n" + body(3) + "}\n", ["6 f"]),
    ("nested namespaces and members of a class each count alone",
     "namespace a { namespace {\nstruct S {\n    void m() {\n" + body(4) + "    }\n};\n} }\n"
     "void S::n() const {\n" + body(4) + "}\n", ["6 m", "6 S::n"]),
    ("a lambda and a local class count with the function that holds them",
     "void outer() {\n    auto l = [] {\n" + body(2) + "    };\n    struct L { void x() {} };\n}\n",
     ["7 outer"]),
    ("braces in comments, strings, characters and raw strings do not count",
     "void f() {\n    // {\n    /* { */\n    auto s = \"{\\\"{\";\n    char c = '{';\n"
     "    auto r = R\"x({ \" })x\";\n}\nvoid g() {\n" + body(1) + "}\n", ["7 f"]),
    ("a directive's braces do not count, continued lines included",
     "#define OPEN {\n#define TWO \\\n    { {\nvoid f() {\n" + body(4) + "}\n", ["6 f"]),
    ("a declaration without a body and a data table are not functions",
     "void f();\nconst int table[] = {\n1,\n2,\n3,\n4,\n5,\n};\nenum class E {\nA,\nB,\nC,\nD,\n"
     "E2,\n};\n", []),
    ("a signature over several lines counts from its first line",
     "std::expected<int, std::string>\nlong_name(int a,\n          int b) {\n" + body(2) + "}\n",
     ["6 long_name"]),
]


class LongFunctions(unittest.TestCase):
    def run_on(self, text):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "sample.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, "--limit=5", folder],
                                  capture_output=True, text=True, timeout=60)
        rows = [line.split() for line in done.stdout.splitlines()]
        return done.returncode, [f"{row[0]} {row[2]}" for row in rows]

    def test_cases(self):
        for what, text, expected in CASES:
            with self.subTest(what):
                code, found = self.run_on(text)
                self.assertEqual(sorted(found), sorted(expected))
                self.assertEqual(code, 1 if expected else 0)


if __name__ == "__main__":
    unittest.main()
