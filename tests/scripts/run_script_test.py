#!/usr/bin/env python3
"""scripts/run in a scratch copy of the repository's scripts, with stand-ins on PATH that record how
they were called: dpkg-query, apt-get and sudo, cmake, and the demo Space and demo member."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")

# Each stand-in appends "<name> <arguments>" to calls.log.
RECORD = 'printf "%s %s\\n" "$(basename "$0")" "$*" >>"$CALLS"\n'

STUBS = {
    # Every package is installed but those named in $NOT_INSTALLED.
    "dpkg-query": RECORD + r'''
for arg in "$@"; do
    case "$arg" in -*) continue ;; esac
    case " $NOT_INSTALLED " in *" $arg "*) continue ;; esac
    echo "$arg install ok installed"
done
''',
    "apt-get": RECORD,
    "apt-cache": RECORD,
    "sudo": RECORD + 'exec "$@"\n',
    "cmake": RECORD,
    "ninja": RECORD,
    "secret-tool": RECORD,
}

SPACE = r'''
echo "pallix-testspace listening on http://127.0.0.1:9"
echo "demo login: demo"
echo "demo password: pw"
exec sleep 30
'''


def write_script(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/usr/bin/env bash\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


class RunScript(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pallix-run-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.repo = os.path.join(self.dir, "repo")
        os.makedirs(os.path.join(self.repo, "scripts"))
        for name in ("run", "setup"):
            shutil.copy2(os.path.join(SOURCE, "scripts", name), os.path.join(self.repo, "scripts", name))
        self.stubs = os.path.join(self.dir, "stubs")
        for name, body in STUBS.items():
            write_script(os.path.join(self.stubs, name), body)
        # The programs the build would have made.
        write_script(os.path.join(self.repo, "build/tools/testspace/pallix-testspace"), SPACE)
        write_script(os.path.join(self.repo, "build/tools/demomember/pallix-demomember"), "exec sleep 30\n")
        self.calls = os.path.join(self.dir, "calls.log")

    def run_script(self, not_installed=""):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(PATH=self.stubs + os.pathsep + env["PATH"], CALLS=self.calls, NOT_INSTALLED=not_installed)
        # Without a display the script stops after starting the Space, before the app.
        result = subprocess.run(["bash", os.path.join(self.repo, "scripts", "run")], env=env,
                                capture_output=True, text=True, timeout=60)
        self.assertIn("there is no display here", result.stderr, result.stderr)
        self.assertIn("Demo login: demo", result.stdout)
        with open(self.calls) as f:
            return [line.split(" ", 1) for line in f.read().splitlines()]

    def commands(self, calls, name):
        return [args for program, args in calls if program == name]

    def test_second_start_checks_packages_once_and_does_not_configure(self):
        open(os.path.join(self.repo, "build", "build.ninja"), "w").close()
        calls = self.run_script()
        self.assertEqual(len(self.commands(calls, "dpkg-query")), 1)
        self.assertEqual(self.commands(calls, "apt-get"), [])
        cmake = self.commands(calls, "cmake")
        self.assertEqual(len(cmake), 1, cmake)
        self.assertTrue(cmake[0].startswith("--build build"), cmake)

    def test_fresh_clone_installs_what_is_missing_and_configures(self):
        calls = self.run_script(not_installed="cmake libsecret-tools")
        installs = [args for args in self.commands(calls, "apt-get") if " install " in f" {args} "]
        self.assertEqual(len(installs), 1, calls)
        self.assertTrue(installs[0].endswith("cmake libsecret-tools"), installs)
        cmake = self.commands(calls, "cmake")
        self.assertEqual(len(cmake), 2, cmake)
        self.assertTrue(cmake[0].startswith("-S . -B build -G Ninja"), cmake)
        self.assertTrue(cmake[1].startswith("--build build"), cmake)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
