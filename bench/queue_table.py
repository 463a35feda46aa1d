#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The goals table of delivery to other threads, from the rounds of bench/run:
# each ratio is taken within a round (zezurir and its peer measured in the
# same round), and the table gives the median over the rounds with the
# smallest and largest ratio. Arguments: the results folder.
import glob
import json
import os
import statistics
import sys

results = sys.argv[1]


def rounds(key):
    """Per round: {benchmark name: ns per closure, or allocations}."""
    out = {}
    for path in glob.glob(os.path.join(results, key + ".*.json")):
        r = int(path.rsplit(".", 2)[1])
        values = out.setdefault(r, {})
        for b in json.load(open(path))["benchmarks"]:
            name = b["name"]
            if name.startswith("one_thread/"):
                values[name] = b["real_time"]
                values[name + ":allocs"] = b.get("allocs")
            elif "ns_per_item" in b:
                values[name.replace("/real_time", "")] = b["ns_per_item"] * 1e9 if b["ns_per_item"] < 1 else b["ns_per_item"]
    return out


ours = rounds("queue")
qt = rounds("qt_queue")
if not ours:
    print("bench/run: no queue results (asio not installed?)", file=sys.stderr)
    sys.exit(0)


def ratio(a, b, inverse=False):
    """Median, smallest and largest over the rounds of a/b (b/a with inverse)."""
    values = []
    for r, v in ours.items():
        w = dict(v)
        w.update(qt.get(r, {}))
        if a in w and b in w and w[a] and w[b]:
            values.append(w[b] / w[a] if inverse else w[a] / w[b])
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def cell(x, goal_ok):
    if x is None:
        return "—"
    med, lo, hi = x
    return "%.2fx (%.2f–%.2f)%s" % (med, lo, hi, "" if goal_ok(med) else " **missed**")


def median_of(name):
    vs = [v[name] for v in list(ours.values()) + list(qt.values()) if v.get(name) is not None]
    return statistics.median(vs) if vs else None


print("| measure | zezurir | asio | Qt 5 | ratio to asio | ratio to Qt | goal |")
print("|---|---:|---:|---:|---:|---:|---|")


def ns(name):
    m = median_of(name)
    return "%.0f ns" % m if m is not None else "—"


rows = [
    ("post + run, one thread", "one_thread/zezurir_post", "one_thread/asio", "one_thread/qt",
     "≤ asio, ≥ 10x faster than Qt", lambda m: m <= 1, lambda m: m >= 10),
    ("emission + run, one thread (check, copy, post)", "one_thread/zezurir_emit", "one_thread/asio", "one_thread/qt",
     "≤ 1.5x asio::post", lambda m: m <= 1.5, lambda m: True),
    ("one thread to another, per closure (posted)", "threads/zezurir_post/1", "threads/asio/1", "threads/qt/1",
     "≥ asio, ≥ 3x Qt (throughput)", lambda m: m <= 1, lambda m: m >= 3),
    ("one thread to another, per closure (emitted)", "threads/zezurir_emit/1", "threads/asio/1", "threads/qt/1",
     "≥ asio, ≥ 3x Qt (throughput)", lambda m: m <= 1, lambda m: m >= 3),
    ("four emitters into one queue, per closure", "threads/zezurir_emit/4", "threads/asio/4", "threads/qt/4",
     "≥ asio (throughput)", lambda m: m <= 1, lambda m: True),
]
for label, z, a, q, goal, ok_asio, ok_qt in rows:
    print("| %s | %s | %s | %s | %s | %s | %s |" % (label, ns(z), ns(a), ns(q), cell(ratio(z, a), ok_asio),
                                                    cell(ratio(z, q, inverse=True), ok_qt), goal))
allocs = median_of("one_thread/zezurir_emit:allocs")
print("| allocations per queued emission into a Vorn::Queue | %s | | | | | 1 |" %
      ("%.2f" % allocs if allocs is not None else "—"))

# The callgrind counts of a direct emission, with and without queue.h.
def units(key):
    path = os.path.join(results, key + ".emit.callgrind")
    if not os.path.exists(path):
        return None
    for line in open(path):
        if "Collected" in line:
            return int(line.split()[-1].replace(",", ""))
    return None


plain, with_queue = units("zezurir"), units("zezurir_queue_h")
if plain is not None and with_queue is not None:
    print("| direct emission with queue.h included (callgrind Ir) | %d | | | | | the same as without: %d%s |" %
          (with_queue, plain, "" if plain == with_queue else " **differs**"))
print()
print("Ratios are zezurir's time per closure over the peer's (below 1: zezurir is faster), and Qt's over "
      "zezurir's in the Qt column; each is the median of the rounds, with the smallest and largest in brackets.")
