#!/usr/bin/env python3
"""The layer check over small project trees: each case adds one file to a tree that passes and
runs the script on it, as the test command does."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-layers.py")

# A tree that holds: each layer's header includes the one beneath it.
BASE = {
    "src/platform/os.h": "",
    "src/lib/json.h": '#include "platform/os.h"\n',
    "src/store/store.h": '#include "lib/json.h"\n',
    "src/state/local_state.h": '#include "store/store.h"\n',
    "src/patcher/manifest.h": '#include "state/local_state.h"\n',
    "src/verifier/scanner.h": '#include "patcher/manifest.h"\n',
    "src/commands/registration.h": '#include "lib/json.h"\n',
    "src/commands/fs/cache.h": '#include "commands/registration.h"\n',
    "src/commands/launch/launch_game.h": '#include "verifier/scanner.h"\n',
    "src/framework/application.h": '#include "store/store.h"\n',
    "app/context.h": '#include "framework/application.h"\n',
    "src/shell/run_app.cpp": '#include "app/context.h"\n#include "commands/fs/cache.h"\n',
}

SYSTEM = ", the operating system's own header: calls of the system belong in src/platform/"

# (file added, its text, what the check says about it: None when it passes)
CASES = [
    ("src/lib/text.cpp", '#include "platform/os.h"\n#include "json.h"\n', None),
    ("src/platform/user_dirs.cpp", '#include "lib/json.h"\n',
     'src/platform/user_dirs.cpp:1: platform includes "lib/json.h" of lib'),
    ("src/lib/app_handle.cpp", '#include "../patcher/manifest.h"\n',
     'src/lib/app_handle.cpp:1: lib includes "../patcher/manifest.h" of patcher'),
    ("src/commands/fs/uninstall.cpp", '#include "commands/launch/launch_game.h"\n',
     'src/commands/fs/uninstall.cpp:1: src/commands/fs includes "commands/launch/launch_game.h"'
     " of src/commands/launch"),
    ("src/commands/fs/uninstall.cpp", '#include "commands/fs/cache.h"\n#include "verifier/scanner.h"\n',
     None),
    ("src/commands/page_path.cpp", '#include "commands/fs/cache.h"\n',
     'src/commands/page_path.cpp:1: commands includes "commands/fs/cache.h" of src/commands/fs'),
    ("src/framework/updater.cpp", '  #  include "patcher/manifest.h"\n',
     'src/framework/updater.cpp:1: framework includes "patcher/manifest.h" of patcher'),
    ("src/state/settings.cpp", '#include <gtest/gtest.h>\n#include "embedded/schema.h"\n', None),
    ("src/state/settings.cpp", '#include "state/missing.h"\n',
     'src/state/settings.cpp:1: "state/missing.h" names no file of the project'),
    ("src/extras/thing.cpp", '#include "lib/json.h"\n',
     "src/extras/thing.cpp: its folder belongs to no layer (add it to LAYERS in this script)"),
    # The operating system's own headers: in the platform layer only.
    ("src/platform/process_posix.cpp", "#include <unistd.h>\n#include <sys/wait.h>\n"
     "#include <linux/openat2.h>\n#include <arpa/inet.h>\n#include <iconv.h>\n", None),
    ("src/framework/tray.cpp", '#include "store/store.h"\n#include <unistd.h>\n',
     "src/framework/tray.cpp:2: framework includes <unistd.h>" + SYSTEM),
    ("src/lib/http.cpp", "  #  include <sys/socket.h>\n",
     "src/lib/http.cpp:1: lib includes <sys/socket.h>" + SYSTEM),
    ("src/commands/fs/open.cpp", "#include <linux/openat2.h>\n",
     "src/commands/fs/open.cpp:1: src/commands/fs includes <linux/openat2.h>" + SYSTEM),
    ("src/lib/utf8.cpp", "#include <clocale>\n#include <locale.h>\n",
     "src/lib/utf8.cpp:2: lib includes <locale.h>" + SYSTEM),
    ("app/context.cpp", "#include <Windows.h>\n",
     "app/context.cpp:1: app includes <Windows.h>" + SYSTEM),
    # The C library through the C++ headers, and the libraries the layers stand on.
    ("src/framework/app_impl.cpp", "#include <cerrno>\n#include <csignal>\n#include <cstdlib>\n"
     "#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n#include <gio/gio.h>\n"
     "#include <curl/curl.h>\n#include <system_error>\n#include <systemd_like.h>\n", None),
]


def run_check(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True,
                          timeout=60)
    return done.returncode, done.stdout.splitlines()


class CheckLayers(unittest.TestCase):
    def tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for relative, text in files.items():
            path = os.path.join(folder.name, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return folder.name

    def test_a_tree_whose_layers_hold_passes(self):
        self.assertEqual(run_check(self.tree(BASE)), (0, []))

    def test_each_include_that_runs_up_or_sideways_is_named(self):
        for relative, text, fault in CASES:
            with self.subTest(file=relative, text=text):
                code, lines = run_check(self.tree({**BASE, relative: text}))
                if fault is None:
                    self.assertEqual((code, lines), (0, []))
                else:
                    self.assertEqual(code, 1)
                    self.assertEqual(lines[:-1], [fault])
                    self.assertEqual(lines[-1], "check-layers: 1 include(s) break the layers")


if __name__ == "__main__":
    unittest.main()
