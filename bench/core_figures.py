#!/usr/bin/env python3
"""The core's micro-benchmarks as a table: reads the JSON file zv_bench wrote
(--benchmark_out=FILE --benchmark_out_format=json) and prints one row per benchmark, its CPU time
per call and its counters; with --write FILE it also puts the table into FILE as the block of this
script (bench/figures.py: scripts/bench.sh gives docs/performance.md).

  core_figures.py JSON [--exclude REGEX] [--write FILE]
"""
import argparse
import json
import os
import re
import sys

sys.dont_write_bytecode = True

import figures  # noqa: E402

SCRIPT = "bench/core_figures.py"
# Keys of a benchmark's JSON object that are not counters.
STANDARD = {"name", "family_index", "per_family_instance_index", "run_name", "run_type",
            "repetitions", "repetition_index", "threads", "iterations", "real_time", "cpu_time",
            "time_unit", "aggregate_name", "aggregate_unit", "error_occurred", "error_message",
            "label"}
NS_PER = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def duration(value, unit):
    ns = value * NS_PER[unit]
    if ns < 1e3:
        return f"{ns:.1f} ns"
    if ns < 1e6:
        return f"{ns / 1e3:.2f} µs"
    return f"{ns / 1e6:.2f} ms"


def number(value):
    if value == int(value) and abs(value) < 1e7:
        return str(int(value))
    return f"{value:.3g}" if abs(value) < 1000 else f"{value:.0f}"


def table(report, exclude):
    """The markdown rows of the benchmarks that ran (one per benchmark, aggregates only where the
    run had repetitions), leaving out those whose name matches `exclude`."""
    rows = ["| benchmark | CPU time per call | counters |", "|---|---|---|"]
    for b in report["benchmarks"]:
        if exclude and re.search(exclude, b["name"]):
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            rows.append(f"| `{b['name']}` | failed: {b.get('error_message', '')} | |")
            continue
        counters = ", ".join(f"{k} {number(v)}" for k, v in sorted(b.items())
                             if k not in STANDARD and isinstance(v, (int, float)))
        rows.append(f"| `{b['name']}` | {duration(b['cpu_time'], b['time_unit'])} | {counters} |")
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("json")
    ap.add_argument("--exclude", metavar="REGEX", help="leave out the benchmarks it matches")
    ap.add_argument("--write", metavar="FILE", help="put the table into FILE's block too")
    args = ap.parse_args()
    with open(args.json, encoding="utf-8") as f:
        report = json.load(f)
    context = report.get("context", {})
    load = (context.get("load_avg") or [os.getloadavg()[0]])[0]
    lines = table(report, args.exclude)
    lines += ["", figures.measured_line(
        "build/bin/zv_bench", load,
        f" (Google Benchmark; the measured code built RelWithDebInfo, -O2; read by `{SCRIPT}`)")]
    text = "\n".join(lines)
    print(text)
    if args.write:
        figures.write_block(args.write, SCRIPT, text)


if __name__ == "__main__":
    main()
