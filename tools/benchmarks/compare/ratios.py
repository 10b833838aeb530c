#!/usr/bin/env python3
"""Runs bench_compare once and prints each host routine's time as a ratio to its counterpart
from the same run, with the goal it is held to.

    tools/benchmarks/compare/ratios.py build/release/bin/bench_compare [benchmark options]

Medians of CPU time over three repetitions by default: on a shared machine CPU time counts only
the time the benchmark thread ran. Extra options go to bench_compare unchanged.
"""
import json
import subprocess
import sys


def medians(program, options):
    command = [program, "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
               "--benchmark_format=json", *options]
    report = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    return {b["run_name"]: b["cpu_time"] for b in report["benchmarks"]
            if b.get("aggregate_name") == "median"}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    t = medians(sys.argv[1], sys.argv[2:])
    # (what, ours, theirs, goal as the largest ratio ours / theirs that meets it)
    rows = [("DFT 1024 vs FFTW", "BM_Dft_Kaleon", "BM_Dft_Fftw", 1.10)]
    for i, label in enumerate(["24->16", "8->32", "32->24"]):
        rows.append((f"convert {label} vs pixman", f"BM_Convert_Kaleon/{i}", f"BM_Convert_Pixman/{i}", 1.0))
    for arg, label in [(1, "bilinear"), (0, "nearest")]:
        rows.append((f"scale {label} vs pixman", f"BM_Scale_Kaleon/{arg}", f"BM_Scale_Pixman/{arg}", 1.0))
    rows.append(("alpha blend vs pixman", "BM_AlphaBlend_Kaleon", "BM_AlphaBlend_Pixman", 1.0))
    names = ["mul_floats_floats", "denorm_neg_floats_to_int32s", "complex_norm", "complex_scaled_norm"]
    for i, name in enumerate(names):
        rows.append((f"{name} vs scalar loop", f"BM_Vector<false>/{i}", f"BM_Vector<true>/{i}", 0.25))
        rows.append((f"{name} vs memcpy", f"BM_Vector<false>/{i}", "BM_Vector_Copy", 2.0))
    missing = [name for row in rows for name in row[1:3] if name not in t]
    if missing:
        sys.exit(f"bench_compare did not report {', '.join(sorted(set(missing)))}")
    print(f"{'routine':44} {'ours':>11} {'theirs':>11} {'ratio':>7}  goal")
    for what, ours, theirs, goal in rows:
        ratio = t[ours] / t[theirs]
        verdict = "met" if ratio <= goal else "MISSED"
        print(f"{what:44} {t[ours]:9.0f}ns {t[theirs]:9.0f}ns {ratio:7.3f}  <= {goal:.2f} {verdict}")


if __name__ == "__main__":
    main()
