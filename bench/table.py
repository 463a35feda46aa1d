#!/usr/bin/env python3
# Prints bench/run's Markdown table from the JSON of every round (the minimum
# of each figure), the callgrind counts and the compile-cost timings.
# Arguments: results-dir compile-dir compiler flags.
import glob
import json
import os
import re
import sys

results, compiled, compiler, flags = sys.argv[1:5]
libs = [("zezurir", "zezurir"), ("boost", "Boost.Signals2"), ("qt", "Qt 5"),
        ("function", "std::function loop"), ("pointer", "function pointers")]
libs = [(k, n) for k, n in libs if glob.glob(os.path.join(results, k + ".*.json"))]

# name -> lib -> minimum; counters are kept under "name:counter".
best = {}
rounds = 0
for key, _ in libs:
    for path in sorted(glob.glob(os.path.join(results, key + ".*.json"))):
        rounds = max(rounds, int(path.rsplit(".", 2)[1]))
        for b in json.load(open(path))["benchmarks"]:
            name = b["name"].split("/iterations")[0]
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            figures = {name: b["cpu_time"] * scale}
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
    for key, _ in libs:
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


rows = []
for n in (1, 8, 64, 1024):
    rows.append(("emission, %d free-function slot%s (ns per slot)" % (n, "" if n == 1 else "s"), figure("emit/%d" % n, n)))
for n in (1, 8, 64, 1024):
    rows.append(("emission, %d tracked member slot%s (ns per slot)" % (n, "" if n == 1 else "s"), figure("tracked/%d" % n, n)))
rows.append(("connect + disconnect next to 100 (ns)", figure("connect_disconnect/100")))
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
    rows.append(("instructions per slot, 1,024 free-function slots", instructions("emit")))
    rows.append(("instructions per slot, 1,024 tracked member slots", instructions("tracked")))
    rows.append(("instructions per connect + disconnect", instructions("connect")))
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
print("Machine: %s, %d cores; %s, `%s`; minimum of %d interleaved round%s." %
      (cpu, os.cpu_count(), compiler, flags, rounds, "" if rounds == 1 else "s"))
print("Each peer's cell is its figure and, in brackets, that figure divided by zezurir's.")
print()
print("| case | " + " | ".join(n for _, n in libs) + " |")
print("|---|" + "---:|" * len(libs))
for row in rows:
    label, values = row[0], row[1]
    ratios = row[2] if len(row) > 2 else True
    base = values.get("zezurir")
    cells = []
    for key, _ in libs:
        v = values.get(key)
        if v is None:
            cells.append("–")
        elif key != "zezurir" and ratios and base and v:
            cells.append("%s (%sx)" % (number(v), number(v / base)))
        else:
            cells.append(number(v))
    print("| %s | %s |" % (label, " | ".join(cells)))
