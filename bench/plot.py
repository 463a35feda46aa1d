#!/usr/bin/env python3
# Draws bench/run's charts from the JSON of every round (the minimum of each
# figure, as the table takes it): ns per slot against the number of slots for
# function slots and for member slots, one line per library, the libraries
# that fail an emission-safety case dashed; and connect + disconnect as bars.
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

# key, name, safe in every case of the safety matrix (bench/safety). The two
# baselines, a plain std::function loop and a loop of function pointers,
# guard against nothing, and are drawn as unsafe.
libs = [("zezurir", "zezurir", True), ("boost", "Boost.Signals2", False), ("qt", "Qt 5", True),
        ("entt", "EnTT", False), ("sigslot", "sigslot::signal", False), ("sigslot_st", "sigslot::signal_st", False),
        ("nano", "nano (ST_Policy)", False), ("function", "std::function loop", False),
        ("pointer", "function pointers", False)]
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
    fig, ax = plt.subplots(figsize=(7.5, 4.8))
    for i, (key, name, safe) in enumerate(libs):
        for case, note in cases:
            points = per_slot(case, key)
            if points:
                break
        if not points:
            continue
        ax.plot([n for n, _ in points], [v for _, v in points], marker="o", markersize=4,
                linestyle="-" if safe else "--", linewidth=2.2 if key == "zezurir" else 1.4,
                color="C%d" % i, label=name + note + ("" if safe else " (unsafe)"))
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    ax.set_xticks(sizes)
    ax.set_xticklabels([str(n) for n in sizes])
    ax.set_xlabel("slots connected")
    ax.set_ylabel("ns per slot (log scale)")
    ax.set_title(title)
    ax.grid(True, which="both", linewidth=0.3)
    ax.legend(fontsize=8, frameon=False, loc="upper right")
    fig.tight_layout()
    fig.savefig(os.path.join(charts, file), metadata={"Date": None})
    plt.close(fig)
    return os.path.join(charts, file)


def connect_chart(file):
    row = best.get("connect_disconnect/100", {})
    present = [(key, name, safe, i) for i, (key, name, safe) in enumerate(libs) if key in row]
    fig, ax = plt.subplots(figsize=(7.5, 4.2))
    for y, (key, name, safe, i) in enumerate(present):
        ax.barh(y, row[key], color="C%d" % i, hatch=None if safe else "//", edgecolor="black", linewidth=0.5)
        ax.text(row[key], y, " %.0f" % row[key], va="center", fontsize=8)
    ax.set_yticks(range(len(present)))
    ax.set_yticklabels([name + ("" if safe else " (unsafe)") for _, name, safe, _ in present], fontsize=8)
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
