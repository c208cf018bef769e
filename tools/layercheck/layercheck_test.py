#!/usr/bin/env python3
"""The layer check on small source trees: what climbs fails, what stays in
or below its layer passes, and the known list tolerates only what it names."""
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layercheck  # noqa: E402

# Headers every tree has, so that includes resolve to real files.
HEADERS = [
    "Platform/win32/Win32Types.h",
    "Lib/app/Log.h",
    "Game/CdReader/CdReader.h",
    "Common/TaskSystem/Task.h",
    "Game/AdvPart/Adventure.h",
    "Common/main/MainLoop.h",
    "Common/Initial/Initial.h",
]


class LayerCheckTest(unittest.TestCase):
    def run_check(self, files, known=None):
        with tempfile.TemporaryDirectory() as root:
            for path in HEADERS:
                self.write(root, path, "#pragma once\n")
            for path, text in files.items():
                self.write(root, path, text)
            known_path = ""
            if known is not None:
                known_path = os.path.join(root, "known.txt")
                with open(known_path, "w") as f:
                    f.write(known)
            out = io.StringIO()
            with redirect_stdout(out):
                status = layercheck.main(["--root", root, "--known", known_path])
            return status, out.getvalue()

    @staticmethod
    def write(root, path, text):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def test_an_include_that_climbs_fails(self):
        cases = [
            ("Lib/app/Cursor.cpp", "Common/TaskSystem/Task.h", "from Lib/ to Common/"),
            ("Platform/win32/Win32.cpp", "Lib/app/Log.h", "from Platform/ to Lib/"),
            ("Game/CdReader/Reader.cpp", "Common/TaskSystem/Task.h", "from Game/CdReader/ to Common/"),
            ("Common/TaskSystem/Task.cpp", "Game/AdvPart/Adventure.h", "from Common/ to Game/"),
            ("Common/MainWindow/Window.h", "Common/main/MainLoop.h", "from Common/ to the composition root"),
            ("Game/AdvPart/Part.cpp", "Common/Initial/Initial.h", "from Game/ to the composition root"),
            ("Lib/app/Cursor.cpp", "../../Common/TaskSystem/Task.h", "from Lib/ to Common/"),
        ]
        for path, included, words in cases:
            with self.subTest(path=path, included=included):
                status, out = self.run_check({path: f'#include "{included}"\n'})
                self.assertEqual(status, 1, out)
                self.assertIn(f"{path}:1: includes", out)
                self.assertIn(words, out)

    def test_includes_within_or_below_the_layer_pass(self):
        files = {
            "Platform/win32/Win32.cpp": '#include "win32/Win32Types.h"\n#include <vector>\n',
            "Lib/app/Log.cpp": '#include "Lib/app/Log.h"\n#include "win32/Win32Types.h"\n',
            "Game/CdReader/Reader.cpp": '#include "Lib/app/Log.h"\n',
            "Common/TaskSystem/Task.cpp": '#include "Game/CdReader/CdReader.h"\n#include "Task.h"\n',
            "Game/AdvPart/Part.cpp": '#include "Common/TaskSystem/Task.h"\n#include "Game/AdvPart/Adventure.h"\n',
            "Common/main/Main.cpp": '#include "Game/AdvPart/Adventure.h"\n#include "Common/Initial/Initial.h"\n',
            "tests/Lib/Test.cpp": '#include "Common/main/MainLoop.h"\n',  # not layered
            "Lib/app/Quoted.cpp": '// #include "Common/TaskSystem/Task.h" in a comment\n',
        }
        status, out = self.run_check(files)
        self.assertEqual(status, 0, out)
        self.assertEqual(out, "")

    def test_the_known_list_tolerates_only_what_it_names(self):
        files = {
            "Lib/app/Cursor.cpp": '#include "Common/TaskSystem/Task.h"\n',
            "Lib/app/Other.cpp": '#include "Common/TaskSystem/Task.h"\n',
        }
        status, out = self.run_check(files, "# pending\nLib/app/Cursor.cpp Common/TaskSystem/Task.h\n")
        self.assertEqual(status, 1, out)
        self.assertIn("Lib/app/Cursor.cpp:1: known, to untie", out)
        self.assertIn("Lib/app/Other.cpp:1: includes", out)
        status, out = self.run_check({"Lib/app/Cursor.cpp": files["Lib/app/Cursor.cpp"]},
                                     "Lib/app/Cursor.cpp Common/TaskSystem/Task.h\n"
                                     "Lib/app/Gone.cpp Common/TaskSystem/Task.h\n")
        self.assertEqual(status, 0, out)
        self.assertIn("Lib/app/Gone.cpp no longer includes", out)


if __name__ == "__main__":
    unittest.main()
