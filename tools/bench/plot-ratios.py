#!/usr/bin/python3
"""plot-ratios.py RESULTS_JSON SVG: draws the speed ratio of each workload of
clients.bench against the round trip time, one line per workload, with 1.0
(as fast as the other client) marked. A ratio measured while packets were
dropped is drawn as a red cross: it does not count."""
import json
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

# The same input gives the same file: no date, fixed element ids.
matplotlib.rcParams["svg.hashsalt"] = "ossbridge-bench"


def main(results_path, svg_path):
    with open(results_path, encoding="utf-8") as source:
        results = json.load(source)
    lines = {}  # workload -> (other client, [(rtt, ratio, failed)]), in table order
    for row in results["workloads"]:
        other = next(key for key in row if isinstance(row[key], dict) and key != "ossbridge")
        points = lines.setdefault(row["workload"], (other, []))[1]
        points.append((row["rtt_ms"], row["speed_ratio"], row.get("ratio_failed", False)))
    rtts = sorted({row["rtt_ms"] for row in results["workloads"]})

    figure, axes = plt.subplots(figsize=(8, 5.5))
    axes.axhline(1.0, color="black", linewidth=1, linestyle="--", label="1.0: as fast as the other client")
    failed_shown = False
    for workload, (other, points) in lines.items():
        points.sort()
        xs = [rtt for rtt, _, _ in points]
        ys = [ratio for _, ratio, _ in points]
        axes.plot(xs, ys, marker="o", label=f"{workload} vs {other}")
        for rtt, ratio, failed in points:
            if failed:
                axes.plot([rtt], [ratio], marker="x", markersize=12, markeredgewidth=2, color="red",
                          linestyle="none", label=None if failed_shown else "measured with drops: failed")
                failed_shown = True
    axes.set_xticks(rtts)
    axes.set_xlabel("round trip time (ms)")
    axes.set_ylabel("speed ratio (other client's time / ossbridge's)")
    runs = results.get("runs")
    title = "ossbridge against other clients"
    if runs == 1:
        title += ", one run"
    elif runs:
        title += f", medians of {runs} runs"
    axes.set_title(title)
    axes.set_ylim(bottom=0)
    axes.grid(True, alpha=0.3)
    # Below the plot, where it hides no line.
    axes.legend(fontsize="small", loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=3)
    figure.savefig(svg_path, format="svg", metadata={"Date": None}, bbox_inches="tight")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: plot-ratios.py RESULTS_JSON SVG")
    main(sys.argv[1], sys.argv[2])
