#!/usr/bin/env python3
"""The layer check on tiny trees: a good one passes, a bad include and a cycle fail."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def run(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def tree(self, low_deps="", low_include=""):
        root = tempfile.mkdtemp()
        write(root, "low/CMakeLists.txt", f"lumora_library(low DEPS {low_deps} PkgConfig::ZLIB)\n")
        write(root, "low/Low.h", "#pragma once\n")
        write(root, "low/Low.cpp", f'#include "low/Low.h"\n{low_include}')
        # A sub-folder is a target of its own, reached only through DEPS.
        write(root, "low/mid/CMakeLists.txt", "lumora_library(mid DEPS low)\n")
        write(root, "low/mid/Mid.h", '#pragma once\n#include "low/Low.h"\n')
        write(root, "high/CMakeLists.txt", "# the top\nlumora_library(high DEPS mid)\n")
        write(root, "high/High.cpp", '#include "high/High.h"\n#include "low/Low.h"\n#include <vector>\n')
        write(root, "high/High.h", '#include "Missing.h"\n')
        write(root, "tests/low/LowTest.cpp", '#include "high/High.h"\n')
        return root

    def test_one_way_tree_passes(self):
        result = run(self.tree())
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_include_of_an_unreached_target_fails_with_file_and_line(self):
        result = run(self.tree(low_include='\n#include "high/High.h"\n'))
        self.assertEqual(result.returncode, 1)
        self.assertIn('low/Low.cpp:3: target low includes "high/High.h" of target high', result.stderr)

    def test_include_of_a_sub_folder_target_counts_as_that_target(self):
        result = run(self.tree(low_include='#include "low/mid/Mid.h"\n'))
        self.assertEqual(result.returncode, 1)
        self.assertIn("of target mid", result.stderr)

    def test_cycle_in_declared_deps_fails(self):
        result = run(self.tree(low_deps="high"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("cycle", result.stderr)


if __name__ == "__main__":
    unittest.main()
