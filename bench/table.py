#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Prints bench/run's Markdown table from the JSON of every round (the minimum
# of each figure), the callgrind counts and the compile-cost timings, with a
# line on the spread between the rounds.
# Arguments: results-dir compile-dir compiler flags versions-file.
import glob
import json
import os
import re
import sys

results, compiled, compiler, flags, versions = sys.argv[1:6]
# The columns: key (bench_<key>, and in versions.txt), heading, library name
# for the versions line.
libs = [("zezurir", "zezurir", None), ("boost", "Boost.Signals2", "Boost"), ("qt", "Qt 5", "Qt"),
        ("entt", "EnTT", "EnTT"), ("sigslot", "sigslot::signal", "palacaze/sigslot"),
        ("sigslot_st", "sigslot::signal_st", None), ("nano", "nano (ST_Policy)", "nano-signal-slot"),
        ("function", "std::function loop", None), ("pointer", "function pointers", None)]
libs = [(k, n, v) for k, n, v in libs if glob.glob(os.path.join(results, k + ".*.json"))]
version = {}
if os.path.exists(versions):
    for line in open(versions):
        if line.split():
            version[line.split()[0]] = line.split()[1]

# name -> lib -> minimum; counters are kept under "name:counter"; times keeps
# every round's time, for the spread.
best = {}
times = {}
rounds = 0
for key, _, _ in libs:
    for path in sorted(glob.glob(os.path.join(results, key + ".*.json"))):
        rounds = max(rounds, int(path.rsplit(".", 2)[1]))
        for b in json.load(open(path))["benchmarks"]:
            name = b["name"].split("/iterations")[0]
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            figures = {name: b["cpu_time"] * scale}
            if not name.startswith("memory"):
                times.setdefault((name, key), []).append(b["cpu_time"] * scale)
            for counter, value in b.items():
                if counter.endswith(("_bytes", "_allocs", "_sizeof")):
                    figures[name + ":" + counter] = value
            for k, v in figures.items():
                slot = best.setdefault(k, {})
                slot[key] = min(v, slot.get(key, v))


def figure(name, per=1):
    row = best.get(name, {})
    return {k: v / per for k, v in row.items()}


def instructions(what):
    row = {}
    for key, _, _ in libs:
        log = os.path.join(results, "%s.%s.callgrind" % (key, what))
        units = os.path.join(results, "%s.%s.units" % (key, what))
        if not os.path.exists(log):
            continue
        m = re.search(r"Collected : (\d+)", open(log).read())
        u = re.search(r"units (\d+)", open(units).read())
        if m and u:
            row[key] = int(m.group(1)) / int(u.group(1))
    return row


def compile_cost(key, field):
    values = []
    for path in glob.glob(os.path.join(compiled, key + ".*.time")) if compiled else []:
        text = open(path).read()
        if field == "time":
            m = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", text)
            if m:
                values.append(int(m.group(1) or 0) * 3600 + int(m.group(2)) * 60 + float(m.group(3)))
        else:
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
            if m:
                values.append(int(m.group(1)) / 1024)
    return min(values) if values else None


# The emission cases of cases.h: name, what a slot is, slot counts. A
# library without the form has no figure, and its cell is "–".
emissions = [
    ("emit", "free-function slot", (1, 8, 64, 1024, 16384, 100000)),
    ("emit_mixed", "free-function slot, mixed heap", (1024, 16384, 100000)),
    ("static_function", "compile-time free-function slot", (1, 1024)),
    ("tracked", "tracked member slot", (1, 8, 64, 1024)),
    ("weak", "weak_ptr-tracked member slot", (1, 1024)),
    ("member", "member-function slot (untracked)", (1, 8, 64, 1024, 16384, 100000)),
    ("member_mixed", "member-function slot (untracked), mixed heap", (1024, 16384, 100000)),
    ("static_member", "compile-time member slot (untracked)", (1, 1024)),
    ("lambda", "lambda slot", (1, 1024)),
]


def slots(n, what):
    plural = what.replace(" slot", " slots") if n != 1 else what
    return "%s %s" % ("{:,}".format(n) if n >= 10000 else n, plural)


def cold(what):
    """Cache lines missed per slot on one cold emission: the last level's data
    misses (read and write), which, with the caches evicted before, are the
    lines the emission touched."""
    row = {}
    for key, _, _ in libs:
        log = os.path.join(results, "%s.cold_%s.out" % (key, what))
        units = os.path.join(results, "%s.cold_%s.units" % (key, what))
        if not os.path.exists(log) or not os.path.exists(units):
            continue
        events = totals = None
        for line in open(log):
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("totals:") or line.startswith("summary:"):
                totals = [int(x) for x in line.split()[1:]]
        u = re.search(r"units (\d+)", open(units).read())
        if events and totals and u:
            counts = dict(zip(events, totals + [0] * (len(events) - len(totals))))
            row[key] = (counts.get("DLmr", 0) + counts.get("DLmw", 0)) / int(u.group(1))
    return row


rows = []
for case, what, sizes in emissions:
    for n in sizes:
        rows.append(("emission, %s (ns per slot)" % slots(n, what), figure("%s/%d" % (case, n), n)))
rows.append(("connect + disconnect next to 100 (ns)", figure("connect_disconnect/100")))
near, far = figure("disconnect_target/1000", 1000), figure("disconnect_target/100000", 100000)
rows.append(("disconnect by target, 1,000 slots, mixed heap (ns per slot)", near))
rows.append(("disconnect by target, 100,000 slots, mixed heap (ns per slot)", far))
rows.append(("disconnect by target: cost per slot at 100,000 / at 1,000",
             {k: far[k] / near[k] for k in far if near.get(k)}, False))
rows.append(("construct + destroy, never connected (ns)", figure("construct/0")))
rows.append(("construct + destroy, 10 connections (ns)", figure("construct/10")))
small, large = figure("clear/1000", 1000), figure("clear/1000000", 1000000)
rows.append(("clear 10^3 connections (ns per connection)", small))
rows.append(("clear 10^6 connections (ns per connection)", large))
rows.append(("clear: cost per connection at 10^6 / at 10^3",
             {k: large[k] / small[k] for k in large if small.get(k)}, False))
rows.append(("bytes per connection, function slot", figure("memory:function_bytes")))
rows.append(("allocations per connection, function slot", figure("memory:function_allocs")))
rows.append(("bytes per connection, lambda capturing 16 bytes", figure("memory:lambda_bytes")))
rows.append(("allocations per connection, lambda capturing 16 bytes", figure("memory:lambda_allocs")))
rows.append(("sizeof empty signal", figure("memory:signal_sizeof")))
rows.append(("empty signal: heap bytes", figure("memory:signal_bytes")))
rows.append(("empty signal: allocations", figure("memory:signal_allocs")))
rows.append(("sizeof connection handle (0: none)", figure("memory:handle_sizeof"), False))
if glob.glob(os.path.join(results, "*.callgrind")):
    for case, what, _ in emissions:
        row = instructions(case)
        if row:
            rows.append(("instructions per slot, %s" % slots(1024, what).replace("1024", "1,024"), row))
    rows.append(("instructions per connect + disconnect", instructions("connect")))
    for what, label in (("emit", "free-function slots, in sequence"), ("emit_mixed", "free-function slots, mixed heap"),
                        ("member", "member-function slots, in sequence"),
                        ("member_mixed", "member-function slots, mixed heap")):
        row = cold(what)
        if row:
            rows.append(("cache lines missed per slot, cold emission, 1,024 %s" % label, row))
for field, label in (("time", "compile 50 signals (s)"), ("memory", "compile 50 signals: peak memory (MB)")):
    row = {k: compile_cost(k, field) for k in ("zezurir", "boost")}
    row = {k: v for k, v in row.items() if v is not None}
    if row:
        rows.append((label, row))


def number(v):
    if v == 0:
        return "0"
    if abs(v) >= 100:
        return "%.0f" % v
    if abs(v) >= 10:
        return "%.1f" % v
    return "%.2f" % v


cpu = "unknown CPU"
for line in open("/proc/cpuinfo"):
    if line.startswith("model name"):
        cpu = line.split(":", 1)[1].strip()
        break
# The spread between rounds, over the timed figures: each one's slowest round
# over its fastest, and its second fastest over its fastest (how well the
# minimum repeats), less one.
spreads = sorted((max(v) / min(v) - 1, name, key) for (name, key), v in times.items() if len(v) > 1 and min(v) > 0)
seconds = sorted(sorted(v)[1] / min(v) - 1 for v in times.values() if len(v) > 1 and min(v) > 0)
print("Machine: %s, %d cores; %s, `%s`; minimum of %d interleaved round%s." %
      (cpu, os.cpu_count(), compiler, flags, rounds, "" if rounds == 1 else "s"))
named = ["%s %s" % (v, version[k]) for k, _, v in libs if v and k in version]
if named:
    print("Libraries: %s." % ", ".join(named))
if spreads:
    worst = spreads[-1]
    print("Spread between rounds of the %d timed figures: slowest over fastest, median %.0f%% (largest %.0f%%, "
          "%s of %s); second fastest over fastest, median %.1f%%, 90th percentile %.1f%%." %
          (len(spreads), 100 * spreads[len(spreads) // 2][0], 100 * worst[0], worst[1], worst[2],
           100 * seconds[len(seconds) // 2], 100 * seconds[len(seconds) * 9 // 10]))
print("Each peer's cell is its figure and, in brackets, that figure divided by zezurir's.")
print()
print("| case | " + " | ".join(n for _, n, _ in libs) + " |")
print("|---|" + "---:|" * len(libs))
for row in rows:
    label, values = row[0], row[1]
    ratios = row[2] if len(row) > 2 else True
    base = values.get("zezurir")
    cells = []
    for key, _, _ in libs:
        v = values.get(key)
        if v is None:
            cells.append("–")
        elif key != "zezurir" and ratios and base and v:
            cells.append("%s (%sx)" % (number(v), number(v / base)))
        else:
            cells.append(number(v))
    print("| %s | %s |" % (label, " | ".join(cells)))
