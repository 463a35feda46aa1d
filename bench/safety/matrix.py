#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs each case of each safety program in a process of its own and prints
# the Markdown matrix. A process that a sanitizer stops, that crashes or that
# hangs is an unsafe cell, named by what happened and where; one that ends
# normally says "safe" or "unsafe: ..." itself.
# Arguments: the build directory of bench/safety, and --check to exit 1 when
# zezurir is not safe in every case, over a warm emission table (its actor's
# emission follows one with no change between) and over a cold one.
import os
import re
import signal
import subprocess
import sys

build = sys.argv[1]
check = "--check" in sys.argv[2:]
libs = [("zezurir", "zezurir", None), ("zezurir_queued", "zezurir, with queued slots", None),
        ("zezurir_cold", "zezurir, emission table cold", None),
        ("boost", "Boost.Signals2", "Boost"), ("qt", "Qt 5", "Qt"),
        ("entt", "EnTT", "EnTT"), ("sigslot_st", "sigslot::signal_st", "palacaze/sigslot"),
        ("sigslot", "sigslot::signal", None), ("nano", "nano (ST_Policy)", "nano-signal-slot"),
        ("nano_safe", "nano (ST_Policy_Safe)", None)]
cases = ["disconnects itself", "disconnects the next slot", "connects new slots", "clears the signal",
         "destroys the signal", "emits again", "throws", "destroys a later slot's receiver"]
# Where the program was, as its last marker says; nothing is said of the
# actor's emission, where nearly everything happens.
places = {"learning the order": " in the first emission", "the actor's emission": "",
          "the emission after": " in the emission after", "destroying the receivers and the signal": " at teardown"}
env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
           UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1")


def what_happened(err, returncode):
    m = re.search(r"ERROR: AddressSanitizer: ([\w-]+)", err)
    if m:
        return m.group(1)
    if "ERROR: LeakSanitizer" in err:
        return "leak"
    m = re.search(r"runtime error: (.*)", err)
    if m:
        if re.search(r"member call on address \S+ which does not point to an object", m.group(1)):
            return "member call on a destroyed object (UBSan)"
        return m.group(1)[:60] + " (UBSan)"
    if "terminate called" in err:
        return "std::terminate"
    if returncode < 0:
        return "crash (%s)" % signal.Signals(-returncode).name
    return "exit status %d" % returncode


def run(binary, case):
    try:
        p = subprocess.run([binary, str(case)], capture_output=True, text=True, timeout=60, env=env)
    except subprocess.TimeoutExpired:
        return "unsafe (hangs)"
    lines = p.stdout.splitlines()
    where = [l[4:] for l in lines if l.startswith("at: ")]
    verdict = [l for l in lines if not l.startswith("at: ")]
    if p.returncode == 0 and verdict:
        v = verdict[-1]
        return "unsafe (%s)" % v[len("unsafe: "):] if v.startswith("unsafe: ") else v
    place = places.get(where[-1], " " + where[-1]) if where else " before the first emission"
    return "unsafe (%s%s)" % (what_happened(p.stderr, p.returncode), place)


version = {}
path = os.path.join(build, "versions.txt")
if os.path.exists(path):
    for line in open(path):
        if line.split():
            version[line.split()[0]] = line.split()[1]

failed = False
present = [(k, n, v) for k, n, v in libs if os.access(os.path.join(build, "safety_" + k), os.X_OK)]
named = ["%s %s" % (v, version[k.split("_")[0]]) for k, _, v in present if v and k.split("_")[0] in version]
if named:
    print("Libraries: %s." % ", ".join(named))
print()
print("| library | " + " | ".join("%d. %s" % (i + 1, c) for i, c in enumerate(cases)) + " | safe |")
print("|---|" + "---|" * len(cases) + "---:|")
for key, name, _ in present:
    cells = [run(os.path.join(build, "safety_" + key), i + 1) for i in range(len(cases))]
    safe = sum(c.startswith("safe") for c in cells)
    print("| %s | %s | %d/%d |" % (name, " | ".join(cells), safe, len(cases)))
    if check and key.startswith("zezurir") and safe != len(cases):
        failed = True
if failed:
    print("bench/safety: zezurir is not safe in every case", file=sys.stderr)
    sys.exit(1)
