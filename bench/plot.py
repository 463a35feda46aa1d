#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Draws bench/run's charts from the JSON of every round (the minimum of each
# figure, as the table takes it): ns per slot against the number of slots for
# function slots and for member slots, one line per library, the libraries
# that fail an emission-safety case dashed and the bare-loop baselines dotted;
# and connect + disconnect as bars (hatched the same way).
# Arguments: results-dir charts-dir. Writes emission-function.svg,
# emission-member.svg and connect.svg there.
import glob
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

results, charts = sys.argv[1:3]
os.makedirs(charts, exist_ok=True)
# The same files from the same figures: no date and a fixed id salt.
plt.rcParams["svg.hashsalt"] = "zezurir-bench"
plt.rcParams["svg.fonttype"] = "none"

# key, name, style: "safe" in every case of the safety matrix (bench/safety,
# solid), "unsafe" in one case or more (dashed), or a "baseline", a bare loop
# that guards against nothing (dotted).
libs = [("zezurir", "zezurir", "safe"), ("boost", "Boost.Signals2", "unsafe"), ("qt", "Qt 5", "safe"),
        ("entt", "EnTT", "unsafe"), ("sigslot", "sigslot::signal", "unsafe"),
        ("sigslot_st", "sigslot::signal_st", "unsafe"), ("nano", "nano (ST_Policy)", "unsafe"),
        ("function", "std::function loop", "baseline"), ("pointer", "function pointers", "baseline")]
lines = {"safe": "-", "unsafe": "--", "baseline": ":"}
notes = {"safe": "", "unsafe": " (unsafe)", "baseline": " (baseline)"}
sizes = (1, 8, 64, 1024)

best = {}
for key, _, _ in libs:
    for path in glob.glob(os.path.join(results, key + ".*.json")):
        for b in json.load(open(path))["benchmarks"]:
            name = b["name"].split("/iterations")[0]
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            value = b["cpu_time"] * scale
            row = best.setdefault(name, {})
            row[key] = min(value, row.get(key, value))


def per_slot(case, key):
    points = [(n, best.get("%s/%d" % (case, n), {}).get(key)) for n in sizes]
    return [(n, v / n) for n, v in points if v is not None]


def emission_chart(cases, title, file):
    fig, ax = plt.subplots(figsize=(9.5, 4.8))
    low, high = None, None
    for i, (key, name, style) in enumerate(libs):
        for case, note in cases:
            points = per_slot(case, key)
            if points:
                break
        if not points:
            continue
        values = [v for _, v in points]
        low, high = min(values + [low or values[0]]), max(values + [high or values[0]])
        ax.plot([n for n, _ in points], values, marker="o", markersize=4, linestyle=lines[style],
                linewidth=2.2 if key == "zezurir" else 1.4, color="C%d" % i, label=name + note + notes[style])
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    # Plain numbers on the log axis: 1, 2, 5, 10, 20, 50, ...
    ticks = [m * 10 ** e for e in range(-2, 5) for m in (1, 2, 5)]
    if low is not None:
        ticks = [t for t in ticks if low / 2 <= t <= high * 2]
    ax.set_yticks(ticks)
    ax.set_yticklabels(["%g" % t for t in ticks])
    ax.minorticks_off()
    ax.set_xticks(sizes)
    ax.set_xticklabels([str(n) for n in sizes])
    ax.set_xlabel("slots connected")
    ax.set_ylabel("ns per slot (log scale)")
    ax.set_title(title)
    ax.grid(True, which="both", linewidth=0.3)
    ax.legend(fontsize=8, frameon=False, loc="upper left", bbox_to_anchor=(1.01, 1))
    fig.tight_layout()
    fig.savefig(os.path.join(charts, file), metadata={"Date": None})
    plt.close(fig)
    return os.path.join(charts, file)


def connect_chart(file):
    row = best.get("connect_disconnect/100", {})
    present = [(key, name, style, i) for i, (key, name, style) in enumerate(libs) if key in row]
    hatches = {"safe": None, "unsafe": "//", "baseline": ".."}
    fig, ax = plt.subplots(figsize=(7.5, 4.2))
    for y, (key, name, style, i) in enumerate(present):
        ax.barh(y, row[key], color="C%d" % i, hatch=hatches[style], edgecolor="black", linewidth=0.5)
        ax.text(row[key], y, " %.0f" % row[key], va="center", fontsize=8)
    ax.set_yticks(range(len(present)))
    ax.set_yticklabels([name + notes[style] for _, name, style, _ in present], fontsize=8)
    ax.invert_yaxis()
    ax.set_xlabel("ns per connect + disconnect, beside 100 slots")
    ax.set_title("Connect + disconnect")
    fig.tight_layout()
    fig.savefig(os.path.join(charts, file), metadata={"Date": None})
    plt.close(fig)
    return os.path.join(charts, file)


written = [
    emission_chart([("emit", "")], "Emission, free-function slots", "emission-function.svg"),
    # Qt and Boost have no untracked member slot in the cases: their tracked
    # one stands in, and says so.
    emission_chart([("member", ""), ("tracked", " (tracked)")], "Emission, member-function slots",
                   "emission-member.svg"),
    connect_chart("connect.svg"),
]
for path in written:
    print("bench/run: wrote %s" % path, file=sys.stderr)
