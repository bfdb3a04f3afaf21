#!/usr/bin/python3
"""scripts/check-layers on a small tree made here: three layers (a bottom one
and two siblings above it), two of them built as archives. The clean tree
passes; each kind of fault fails and names its file and line."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROJECT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(PROJECT, "scripts", "check-layers")

TABLE = """include({rules})
krel_layer(krel_low FOLDERS krel/low)
krel_layer(krel_left FOLDERS krel/left PUBLIC krel_low)
krel_layer(krel_right FOLDERS krel/right PRIVATE krel_low)
krel_layers_end()
"""

FILES = {
    "krel/low/low.h": "#pragma once\nint low_value();\n",
    "krel/low/low.cpp": '#include "krel/low/low.h"\n\nint low_value()\n{\n    return 1;\n}\n',
    "krel/left/left.h": '#pragma once\n#include "krel/low/low.h"\nint left_value();\n',
    "krel/left/left.cpp": '#include "krel/left/left.h"\n\nint left_value()\n{\n    return low_value() + 1;\n}\n',
    "krel/right/right.h": "#pragma once\nint right_value();\n",
    "krel/right/right.cpp": '#include "krel/right/right.h"\n#include "krel/low/low.h"\n\n'
                            "int right_value()\n{\n    return low_value() + 2;\n}\n",
}


class check_layers_test(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_layers_")
        self.addCleanup(shutil.rmtree, self.root)
        self.write("cmake/krel_layers.cmake", TABLE.format(rules=os.path.join(PROJECT, "cmake", "krel_layer.cmake")))
        for path, text in FILES.items():
            self.write(path, text)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)

    def append(self, path, text):
        with open(os.path.join(self.root, path), "a", encoding="utf-8") as out:
            out.write(text)

    def line_count(self, path):
        with open(os.path.join(self.root, path), encoding="utf-8") as source:
            return sum(1 for _ in source)

    def build(self):
        """The two archives: the bottom layer and the left one (the right one is not built)."""
        build = os.path.join(self.root, "build")
        os.makedirs(build, exist_ok=True)
        for layer in ("low", "left"):
            objects = []
            for name in sorted(os.listdir(os.path.join(self.root, "krel", layer))):
                if name.endswith(".cpp"):
                    source = f"krel/{layer}/{name}"
                    target = os.path.join(build, name + ".o")
                    subprocess.run(["c++", "-g", "-c", "-I", ".", source, "-o", target], cwd=self.root, check=True)
                    objects.append(target)
            subprocess.run(["ar", "rcs", os.path.join(build, f"libkrel_{layer}.a")] + objects, check=True)
        return build

    def check(self, *arguments):
        result = subprocess.run([CHECK, "--root", self.root] + list(arguments), capture_output=True, text=True)
        return result.returncode, result.stdout

    def test_the_clean_tree_passes_both_checks(self):
        status, output = self.check("--build", self.build())
        self.assertEqual(status, 0, output)
        self.assertEqual(output, "")

    def test_each_fault_fails_naming_its_file_and_line(self):
        # (what is added to the clean tree, the line expected)
        def upward_include():
            self.append("krel/low/low.cpp", '#include "krel/left/left.h"\n')
            return f"krel/low/low.cpp:{self.line_count('krel/low/low.cpp')}: includes krel/left/left.h (krel_left), " \
                   "not below krel_low"

        def sibling_include():
            self.append("krel/right/right.cpp", '#include "krel/left/left.h"\n')
            return f"krel/right/right.cpp:{self.line_count('krel/right/right.cpp')}: includes krel/left/left.h " \
                   "(krel_left), not below krel_right"

        def header_through_a_private_link():
            self.append("krel/right/right.h", '#include "krel/low/low.h"\n')
            return f"krel/right/right.h:{self.line_count('krel/right/right.h')}: includes krel/low/low.h " \
                   "(krel_low), which krel_right links PRIVATE"

        def unplaced_folder():
            self.write("krel/extra/extra.cpp", "int extra_value()\n{\n    return 3;\n}\n")
            return "krel/extra/extra.cpp:1: folder krel/extra/ is in no layer"

        def stale_allow_entry():
            self.write("cmake/krel_layers_allow.txt",
                       "# accepted exceptions\nkrel/left/left.cpp -> krel/low/low.h  # not upward at all\n")
            return "cmake/krel_layers_allow.txt:2: stale entry krel/left/left.cpp -> krel/low/low.h"

        def stale_table_entry():
            self.write("cmake/krel_layers.cmake", TABLE.format(
                rules=os.path.join(PROJECT, "cmake", "krel_layer.cmake")).replace(
                "FOLDERS krel/low)", "FOLDERS krel/low krel/gone)"))
            return "cmake/krel_layers.cmake:2: stale entry: folder krel/gone/ of krel_low holds no source file"

        for make_fault in (upward_include, sibling_include, header_through_a_private_link, unplaced_folder,
                           stale_allow_entry, stale_table_entry):
            with self.subTest(make_fault.__name__):
                self.setUp()
                expected = make_fault()
                status, output = self.check()
                self.assertNotEqual(status, 0, output)
                self.assertIn(expected, output)

    def test_an_upward_call_fails_the_symbol_check_naming_its_line(self):
        # Declared by hand, so the source check sees no include: only the
        # archives show the call.
        self.write("krel/low/low.cpp", '#include "krel/low/low.h"\n\nint left_value();\n\nint low_value()\n{\n'
                                       "    return left_value() - 1;\n}\n")
        build = self.build()
        self.assertEqual(self.check()[0], 0)
        status, output = self.check("--build", build)
        self.assertNotEqual(status, 0, output)
        self.assertIn("krel/low/low.cpp:7: references left_value() (krel_left), not below krel_low", output)

    def test_an_allowed_upward_include_passes_until_it_goes(self):
        self.append("krel/low/low.cpp", '#include "krel/left/left.h"\n')
        self.write("cmake/krel_layers_allow.txt", "krel/low/low.cpp -> krel/left/left.h  # a known exception\n")
        self.assertEqual(self.check(), (0, ""))

    def test_the_table_refuses_a_link_upward(self):
        self.write("cmake/krel_layers.cmake", TABLE.format(
            rules=os.path.join(PROJECT, "cmake", "krel_layer.cmake")).replace(
            "krel_layer(krel_low FOLDERS krel/low)", "krel_layer(krel_low FOLDERS krel/low PUBLIC krel_left)"))
        result = subprocess.run(["cmake", "-P", os.path.join(self.root, "cmake", "krel_layers.cmake")],
                                capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("links krel_left, which is not a layer declared before it", " ".join(result.stderr.split()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
