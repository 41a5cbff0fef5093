"""scripts/check-include-layers against small velmor trees with one include planted in each.

Run by ctest (check_include_layers_test); runs the script as a program, as ctest and a
developer do.
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

REPO = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = REPO / "scripts" / "check-include-layers"

LAYERS = "# lowest first\nbase\nnet archive\ngateway\n"
# Files every planted tree has: one public and one private header per layer, a support helper.
TREE = [
    "include/velmor/base/a.h",
    "include/velmor/net/n.h",
    "include/velmor/archive/z.h",
    "include/velmor/gateway/g.h",
    "src/base/inner.h",
    "src/gateway/inner.h",
    "tests/support/helper.h",
]

# (file the line is planted in, the line, whether the check must refuse it)
CASES = [
    ("src/base/planted.cpp", "#include <velmor/gateway/g.h>", True),
    ("src/base/planted.cpp", "#  include  <velmor/net/n.h>", True),
    ("src/base/planted.cpp", '#include "velmor/gateway/g.h"', True),
    ("src/base/planted.cpp", '#include "gateway/inner.h"', True),
    ("src/base/planted.cpp", "#include <gateway/inner.h>", True),
    ("src/base/planted.cpp", '#include "../gateway/inner.h"', True),
    ("src/base/planted.cpp", '#include "../../include/velmor/gateway/g.h"', True),
    ("src/base/planted.cpp", "#include <velmor/gateway/not_written_yet.h>", True),
    ("src/base/planted.cpp", "#include_next <velmor/gateway/g.h>", True),
    ("src/net/planted.cpp", "#include <velmor/archive/z.h>", True),
    ("include/velmor/base/planted.h", '#include "velmor/net/n.h"', True),
    ("tests/base/planted_test.cpp", "#include <velmor/gateway/g.h>", True),
    ("src/gateway/planted.cpp", "#include <velmor/base/a.h>", False),
    ("src/gateway/planted.cpp", '#include "../base/inner.h"', False),
    ("src/gateway/planted.cpp", '#include "inner.h"', False),
    ("src/net/planted.cpp", '#include "velmor/net/n.h"', False),
    ("src/base/planted.cpp", "#include <net/if.h>", False),
    ("src/base/planted.cpp", "#include <archive.h>", False),
    ("src/base/planted.cpp", "#include <string>", False),
    ("tests/base/planted_test.cpp", '#include "support/helper.h"', False),
    ("src/base/planted.cpp", "// #include <velmor/gateway/g.h> in a comment", False),
]


def check(root):
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)


class CheckIncludeLayersTest(unittest.TestCase):
    def plant(self, file, line):
        root = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        (root / "LAYERS").write_text(LAYERS)
        for name in TREE + [file]:
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text("#pragma once\n")
        (root / file).write_text(f"#include <vector>\n{line}\nint x;\n")
        return root

    def test_refuses_every_include_form_that_climbs(self):
        for file, line, refused in CASES:
            with self.subTest(file=file, line=line):
                result = check(self.plant(file, line))
                if refused:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(f"{file}:2: layer", result.stderr)
                    self.assertIn(line.strip(), result.stderr)
                else:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_names_the_layer_order_when_it_refuses(self):
        result = check(self.plant("src/base/planted.cpp", "#include <velmor/gateway/g.h>"))
        self.assertIn("layer base includes gateway", result.stderr)
        self.assertIn("base < net/archive < gateway", result.stderr)

    def test_the_repository_passes(self):
        result = check(REPO / "velmor")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_tree_without_layered_files_is_an_error(self):
        root = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        (root / "LAYERS").write_text(LAYERS)
        self.assertEqual(check(root).returncode, 1)


if __name__ == "__main__":
    unittest.main()
