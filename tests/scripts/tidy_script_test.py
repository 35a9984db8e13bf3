#!/usr/bin/env python3
"""scripts/tidy in a scratch repository of a few sources, with a stand-in clang-tidy-16 on PATH that
records which sources it reads and finds a fault in every file that says FAULT. What a run checks
again after each kind of change, and that the record of clean sources works from another clone."""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")

TIDY = r'''#!/usr/bin/env bash
if [ "$1" = --version ]; then echo "clang-tidy stand-in ${TIDY_VERSION:-1}"; exit 0; fi
file="${@: -1}"
echo "$file" >>"$CALLS"
# The fault may sit in the source or in a header of the repository it includes.
if grep -q FAULT "$file" $(sed -n 's/^#include "\(.*\)"/\1/p' "$file" | sed "s|^|$(dirname "$file")/|") 2>/dev/null; then
    echo "$file:1:1: warning: a fault [stand-in]"
    exit 1
fi
'''

FILES = {
    ".clang-tidy": "Checks: '-*,bugprone-use-after-move'\n",
    "src/common.h": "#pragma once\nint common();\n",
    "src/a.h": '#pragma once\n#include "common.h"\n',
    "src/a.cpp": '#include "a.h"\nint a() { return common(); }\n',
    "src/b.cpp": '#include <common.h>\n#include <vector>\nint b() { return common(); }\n',
    "src/c.cpp": "int c() { return 3; }\n",
    # The moc output a source includes lives in the build; it reaches back to a header of the repository.
    "src/d.cpp": '#include "d.moc"\nint d() { return 4; }\n',
    "src/d.h": "#pragma once\nstruct D {};\n",
}


class TidyScript(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pallix-tidy-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        stubs = os.path.join(self.dir, "stubs")
        os.makedirs(stubs)
        with open(os.path.join(stubs, "clang-tidy-16"), "w") as f:
            f.write(TIDY)
        os.chmod(os.path.join(stubs, "clang-tidy-16"), stat.S_IRWXU)
        self.calls = os.path.join(self.dir, "calls.log")
        self.env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], CALLS=self.calls)
        self.repo = self.make_clone("one")

    def make_clone(self, name):
        repo = os.path.join(self.dir, name)
        os.makedirs(os.path.join(repo, "scripts"))
        shutil.copy2(os.path.join(SOURCE, "scripts", "tidy"), os.path.join(repo, "scripts", "tidy"))
        for path, text in FILES.items():
            self.write(repo, path, text)
        build = os.path.join(repo, "build")
        self.write(repo, "build/gen/include/d.moc", '#include "../../../src/d.h"\n')
        entries = [{
            "directory": build,
            "file": os.path.join(repo, "src", source),
            "command": f"/usr/bin/c++ -DROOT=\\\"{repo}\\\" -I{build}/gen/include -I{repo}/src -isystem /usr/include "
                       f"-o CMakeFiles/x.dir/Unity/unity_{len(repo)}_cxx.cxx.o -c {repo}/src/{source}",
        } for source in ("a.cpp", "b.cpp", "c.cpp", "d.cpp")]
        self.write(repo, "build/tidy/compile_commands.json", json.dumps(entries))
        return repo

    def write(self, repo, path, text):
        path = os.path.join(repo, path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def tidy(self, repo=None, *extra, **env):
        repo = repo or self.repo
        if os.path.exists(self.calls):
            os.remove(self.calls)
        result = subprocess.run([sys.executable, os.path.join(repo, "scripts", "tidy"), "build", "--jobs", "2", *extra],
                                cwd=repo, env=dict(self.env, **env), capture_output=True, text=True, timeout=60)
        checked = []
        if os.path.exists(self.calls):
            with open(self.calls) as f:
                checked = sorted(os.path.basename(line.strip()) for line in f)
        return result, checked

    def record(self, repo=None):
        with open(os.path.join(repo or self.repo, ".clang-tidy-clean")) as f:
            return sorted(line.split()[1] for line in f)

    def test_a_change_checks_again_exactly_the_sources_that_read_it(self):
        result, checked = self.tidy()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(checked, ["a.cpp", "b.cpp", "c.cpp", "d.cpp"])
        self.assertEqual(self.record(), ["src/a.cpp", "src/b.cpp", "src/c.cpp", "src/d.cpp"])
        self.assertEqual(self.tidy()[1], [])

        cases = [
            # what changes, and the sources read again
            ("a header two includes down, by both kinds of include", "src/common.h", "#pragma once\nint common(int = 0);\n",
             ["a.cpp", "b.cpp"]),
            ("a source", "src/c.cpp", "int c() { return 30; }\n", ["c.cpp"]),
            ("a header reached only through moc output in the build", "src/d.h", "#pragma once\nstruct D { int x; };\n",
             ["d.cpp"]),
            ("the checks", ".clang-tidy", "Checks: '-*,bugprone-use-after-move,bugprone-infinite-loop'\n",
             ["a.cpp", "b.cpp", "c.cpp", "d.cpp"]),
            ("a header under #if 0 costs a check, never a miss", "src/c.cpp", '#if 0\n#include "a.h"\n#endif\nint c();\n',
             ["c.cpp"]),
            ("which the header above now reaches too", "src/common.h", "#pragma once\n", ["a.cpp", "b.cpp", "c.cpp"]),
        ]
        for what, path, text, again in cases:
            with self.subTest(what):
                self.write(self.repo, path, text)
                result, checked = self.tidy()
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(checked, again)
                self.assertEqual(self.tidy()[1], [])

        # A new clang-tidy reads everything again.
        self.assertEqual(len(self.tidy(None, TIDY_VERSION="2")[1]), 4)

    def test_a_finding_fails_every_run_until_mended_and_is_never_recorded(self):
        self.tidy()
        self.write(self.repo, "src/a.h", '#pragma once\n#include "common.h"\n// FAULT\n')
        for _ in range(2):
            result, checked = self.tidy()
            self.assertEqual(result.returncode, 1)
            self.assertIn("a.cpp:1:1: warning: a fault", result.stdout)
            self.assertIn("1 with findings", result.stdout)
            self.assertEqual(checked, ["a.cpp"])
            self.assertEqual(self.record(), ["src/b.cpp", "src/c.cpp", "src/d.cpp"])
        self.write(self.repo, "src/a.h", '#pragma once\n#include "common.h"\n')
        result, checked = self.tidy()
        self.assertEqual((result.returncode, checked), (0, ["a.cpp"]))
        self.assertIn("src/a.cpp", self.record())

    def test_the_record_serves_a_clone_at_another_path_and_a_wrong_one_is_not_trusted(self):
        result, _ = self.tidy()
        self.assertIn(".clang-tidy-clean changed", result.stdout)
        other = self.make_clone("elsewhere/two")
        shutil.copy2(os.path.join(self.repo, ".clang-tidy-clean"), os.path.join(other, ".clang-tidy-clean"))
        result, checked = self.tidy(other)
        self.assertEqual((result.returncode, checked), (0, []))
        self.assertNotIn(".clang-tidy-clean changed", result.stdout)

        # A record that does not match (here: edited by hand) means a check, not a skip.
        with open(os.path.join(other, ".clang-tidy-clean")) as f:
            lines = f.read().splitlines()
        lines[0] = "0" * 64 + " " + lines[0].split()[1]
        with open(os.path.join(other, ".clang-tidy-clean"), "w") as f:
            f.write("\n".join(lines) + "\n")
        self.assertEqual(self.tidy(other)[1], ["a.cpp"])

    def test_only_some_sources_keeps_the_others_and_a_full_run_drops_the_gone(self):
        self.tidy()
        self.write(self.repo, "src/c.cpp", "// FAULT\n")
        self.write(self.repo, "src/b.cpp", "int b();\n")
        result, checked = self.tidy(None, r"/[ab]\.cpp$")
        self.assertEqual((result.returncode, checked), (0, ["b.cpp"]))
        self.assertEqual(self.record(), ["src/a.cpp", "src/b.cpp", "src/c.cpp", "src/d.cpp"])

        db = os.path.join(self.repo, "build/tidy/compile_commands.json")
        with open(db) as f:
            entries = [e for e in json.load(f) if not e["file"].endswith("c.cpp")]
        with open(db, "w") as f:
            json.dump(entries, f)
        self.assertEqual(self.tidy()[1], [])
        self.assertEqual(self.record(), ["src/a.cpp", "src/b.cpp", "src/d.cpp"])


class TidyDatabase(unittest.TestCase):
    """scripts/tidy-db: the build's compile database becomes one entry per source of the repository."""

    def test_batches_are_split_generated_sources_left_out_and_a_shared_source_read_once(self):
        root = tempfile.mkdtemp(prefix="pallix-tidydb-")
        self.addCleanup(shutil.rmtree, root, True)
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy2(os.path.join(SOURCE, "scripts", "tidy-db"), os.path.join(root, "scripts", "tidy-db"))
        build = os.path.join(root, "build")
        unity = os.path.join(build, "Pallix/CMakeFiles/lib.dir/Unity/unity_0_cxx.cxx")
        os.makedirs(os.path.dirname(unity))
        with open(unity, "w") as f:
            f.write(f'#include "{root}/Pallix/a.cpp"\n#include "{root}/Pallix/b.cpp"\n')
        pch = f" -Winvalid-pch -include {build}/Pallix/CMakeFiles/lib.dir/cmake_pch.hxx"

        def entry(source, target):
            return {"directory": build, "file": source,
                    "command": f"/usr/bin/c++ -I{build}/{target}_autogen/include -fcoroutines{pch} -c {source}"}

        database = [
            entry(unity, "lib"),
            entry(f"{build}/Pallix/lib_autogen/mocs_compilation.cpp", "lib"),
            entry(f"{root}/tests/tst_a.cpp", "tst_a"),
            # Built into every fuzz target alike.
            entry(f"{root}/fuzz/replay_main.cpp", "fuzz_one"),
            entry(f"{root}/fuzz/replay_main.cpp", "fuzz_two"),
            entry(f"{root}/fuzz/fuzz_one.cpp", "fuzz_one"),
        ]
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump(database, f)
        subprocess.run([sys.executable, os.path.join(root, "scripts", "tidy-db"), build], check=True,
                       capture_output=True)
        with open(os.path.join(build, "tidy", "compile_commands.json")) as f:
            entries = json.load(f)
        self.assertEqual([os.path.relpath(e["file"], root) for e in entries],
                         ["Pallix/a.cpp", "Pallix/b.cpp", "tests/tst_a.cpp", "fuzz/replay_main.cpp", "fuzz/fuzz_one.cpp"])
        for e in entries:
            self.assertTrue(e["command"].endswith(" -c " + e["file"]), e["command"])
            self.assertNotIn("cmake_pch", e["command"])
            self.assertNotIn("-fcoroutines", e["command"])

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
