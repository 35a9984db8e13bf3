#!/usr/bin/env python3
"""Runs the tests of the given labels with every debug output on (all Qt logging categories, GStreamer
debug, GLib debug messages) and scans their whole output for the secrets the test Space held or handed
out: tokens, passwords, socket and upload tokens, TURN credentials, keys. The test Space writes each
one to the file that PALLIX_TESTSPACE_SECRETS names. Exits 1 when a secret appears (the report names
the test and shows the line with the secret masked) or when a test fails twice, since its output is
then incomplete.

Usage: scan_test_logs.py --build-dir DIR --labels a,b,c [--jobs N] [--gst-debug LEVELS] [-R REGEX]
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

# Every GStreamer category at its most verbose level (9), except those that only follow media data
# (buffers, pads, locks, clocks, reference counts, the encoders, payloaders and converters): at full
# level they write gigabytes per call test and see nothing but samples. Their warnings and errors
# stay on. The elements that handle configuration (webrtcbin, the ICE transport, DTLS, properties,
# structures, messages) keep their full output.
DATA_CATEGORIES = [
    "GST_REFCOUNTING", "GST_SCHEDULING", "GST_PADS", "GST_LOCKING", "GST_BUFFER*", "GST_CLOCK",
    "GST_MEMORY", "GST_PERFORMANCE", "GST_EVENT", "GST_QOS", "GST_META", "GST_POLL", "task", "query",
    "base*", "app*", "*rtp*", "*queue*", "*pool", "adapter", "level", "clocksync", "funnel",
    "capsfilter", "audio*", "video*", "opus*", "vp8*", "vpx*", "caps-features",
]
GST_DEBUG = ",".join(["*:9"] + [name + ":3" for name in DATA_CATEGORIES])

# Shorter values are too common to tell a leak from chance ("pw", "x").
MIN_SECRET_LENGTH = 6
CHUNK = 16 * 1024 * 1024


def selected_tests(build_dir, labels, name_filter):
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = []
    for test in json.loads(listing).get("tests", []):
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        test_labels = set(props.get("LABELS", []))
        if not test_labels & labels or "logscan" in test_labels:
            continue
        if name_filter and not re.search(name_filter, test["name"]):
            continue
        tests.append({
            "name": test["name"],
            "command": test["command"],
            "cwd": props.get("WORKING_DIRECTORY", build_dir),
            "env": props.get("ENVIRONMENT", []),
            "timeout": float(props.get("TIMEOUT", 300)),
            # ctest keeps these apart from the tests that share their resource (the keychain tests
            # lock the Secret Service's collection, which a concurrent sign-in would find locked).
            "alone": bool(props.get("RESOURCE_LOCK") or props.get("RUN_SERIAL")),
        })
    return tests


def run_test(test, base_env, out_dir, attempt=1):
    env = dict(base_env)
    for item in test["env"]:
        key, _, value = item.partition("=")
        env[key] = value
    log_path = os.path.join(out_dir, f"{test['name']}.{attempt}.log")
    start = time.monotonic()
    with open(log_path, "wb") as log:
        try:
            proc = subprocess.run(test["command"], cwd=test["cwd"], env=env, stdout=log,
                                  stderr=subprocess.STDOUT, timeout=test["timeout"])
            status = proc.returncode
        except subprocess.TimeoutExpired:
            status = "timeout"
    return test["name"], status, log_path, time.monotonic() - start


def secret_forms(secret):
    forms = {secret, urllib.parse.quote(secret, safe=""), urllib.parse.quote(secret, safe="@:")}
    if "/" in secret:
        forms.add(secret.replace("/", "\\/"))
    return {f.encode() for f in forms}


def read_secrets(path):
    if not os.path.exists(path):
        return [], 0
    secrets = set()
    short = 0
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            s = line.rstrip("\n")
            if len(s) >= MIN_SECRET_LENGTH:
                secrets.add(s)
            elif s:
                short += 1
    return sorted(secrets), short


def scan(log_path, pattern, overlap):
    """Yields (offset, matched bytes, line) for each hit that stands alone (no letter or digit glued
    to either side, so "access-1" does not match inside "access-12")."""
    with open(log_path, "rb") as f:
        base = 0
        tail = b""
        while True:
            chunk = f.read(CHUNK)
            data = tail + chunk
            if not data:
                return
            limit = len(data) if not chunk else max(0, len(data) - overlap)
            for m in pattern.finditer(data):
                if m.start() >= limit:
                    break
                before = data[m.start() - 1:m.start()] if m.start() > 0 else b""
                after = data[m.end():m.end() + 1]
                if (before and before.isalnum()) or (after and after.isalnum()):
                    continue
                line_start = data.rfind(b"\n", 0, m.start()) + 1
                line_end = data.find(b"\n", m.end())
                line_end = len(data) if line_end < 0 else line_end
                yield base - len(tail) + m.start(), m.group(0), data[line_start:line_end]
            if not chunk:
                return
            tail = data[limit:]
            base += len(chunk)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--labels", required=True)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--gst-debug", default=GST_DEBUG)
    parser.add_argument("-R", dest="name_filter", default="")
    parser.add_argument("--keep", action="store_true", help="keep the logs")
    args = parser.parse_args()

    labels = set(args.labels.split(","))
    tests = selected_tests(args.build_dir, labels, args.name_filter)
    if not tests:
        print("logscan: no tests with the labels " + args.labels, file=sys.stderr)
        return 1

    # In the build folder: the logs take hundreds of megabytes for a minute or two.
    work = tempfile.mkdtemp(prefix="logscan.", dir=args.build_dir)
    try:
        return scan_run(args, tests, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def scan_run(args, tests, work):
    secrets_file = os.path.join(work, "secrets")
    env = dict(os.environ)
    env.update({
        "QT_LOGGING_RULES": "*.debug=true",
        "GST_DEBUG": args.gst_debug,
        "GST_DEBUG_NO_COLOR": "1",
        "G_MESSAGES_DEBUG": "all",
        "PALLIX_TESTSPACE_SECRETS": secrets_file,
    })
    env.pop("QT_MESSAGE_PATTERN", None)

    started = time.monotonic()
    failures = []
    logs = []
    def report(name, status, log_path, seconds):
        size = os.path.getsize(log_path) if os.path.exists(log_path) else 0
        print(f"logscan: {name}: {'ok' if status == 0 else 'FAILED (' + str(status) + ')'}, "
              f"{size / 1e6:.1f} MB of output, {seconds:.0f} s")
        logs.append((name, log_path))

    again = []
    shared = [t for t in tests if not t["alone"]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for test, (name, status, log_path, seconds) in zip(
                shared, pool.map(lambda t: run_test(t, env, work), shared)):
            report(name, status, log_path, seconds)
            if status != 0:
                again.append(test)
    for test in (t for t in tests if t["alone"]):
        name, status, log_path, seconds = run_test(test, env, work)
        report(name, status, log_path, seconds)
        if status != 0:
            again.append(test)
    # A test that failed left its output unfinished. Its own run in the suite judges the test; here
    # it runs once more, alone, so that its whole output is scanned. Both outputs are.
    for test in again:
        name, status, log_path, seconds = run_test(test, env, work, attempt=2)
        report(name + " (again)", status, log_path, seconds)
        if status != 0:
            failures.append((name, log_path))

    secrets, short = read_secrets(secrets_file)
    hits = 0
    needles = {}
    for index, secret in enumerate(secrets):
        for form in secret_forms(secret):
            needles[form] = index
    ordered = sorted(needles, key=len, reverse=True)
    pattern = re.compile(b"|".join(re.escape(n) for n in ordered)) if ordered else None

    def masked(text):
        # What this report prints never carries a secret either.
        if pattern is None:
            return text.decode("utf-8", errors="replace")
        return pattern.sub(lambda m: b"<secret %d>" % needles[m.group(0)], text).decode(
            "utf-8", errors="replace")

    if pattern is not None:
        overlap = max(len(n) for n in ordered) + 1
        for name, log_path in logs:
            if not os.path.exists(log_path):
                # Its output cannot have been checked.
                print(f"logscan: the output of {name} is gone")
                failures.append((name, log_path))
                continue
            for offset, matched, line in scan(log_path, pattern, overlap):
                hits += 1
                if hits <= 50:
                    print(f"logscan: LEAK in {name} at byte {offset}: {masked(line[:600])}")

    total = sum(os.path.getsize(p) for _, p in logs if os.path.exists(p))
    print(f"logscan: {len(tests)} test programs, {total / 1e6:.0f} MB of output, "
          f"{len(secrets)} secrets looked for ({short} shorter than {MIN_SECRET_LENGTH} skipped), "
          f"{hits} found, {time.monotonic() - started:.0f} s")
    for name, log_path in failures:
        if not os.path.exists(log_path):
            continue
        print(f"logscan: {name} failed under full debug output; its last lines:")
        with open(log_path, "rb") as f:
            f.seek(max(0, os.path.getsize(log_path) - 4000))
            print(masked(f.read()))
    if args.keep:
        print("logscan: logs kept in " + work)
    if not secrets:
        print("logscan: the test Space recorded no secrets; nothing was checked", file=sys.stderr)
        return 1
    return 1 if hits or failures else 0


if __name__ == "__main__":
    sys.exit(main())
