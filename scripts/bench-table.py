#!/usr/bin/env python3
"""Reads the benchmarks' JSON (one file per program) and prints each figure beside its floor as a
Markdown table. Usage: bench-table.py RESULTS_DIR"""
import glob
import json
import os
import re
import sys

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(folder):
    runs = {}
    for path in glob.glob(os.path.join(folder, "*.json")):
        with open(path, encoding="utf-8") as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type", "iteration") == "iteration":
                    runs[b["name"]] = b
    return runs


def find(runs, pattern):
    for name, b in runs.items():
        if re.fullmatch(pattern, name):
            return b
    return None


def ms(b, key="real_time"):
    return b[key] * TO_MS[b.get("time_unit", "ns")]


def fmt(value, unit):
    if unit == "ms":
        return f"{value:.3f} ms" if value < 10 else f"{value:.1f} ms"
    if unit == "us":
        return f"{value:.2f} µs"
    return f"{value:.2f} {unit}"


def main():
    runs = load(sys.argv[1])
    rows = []  # (figure, value, floor, what the floor is, ratio, target)

    def add(figure, value, floor, floor_what, unit, target=""):
        if value is None or floor is None or floor <= 0:
            rows.append((figure, "missing", "", floor_what, "", target))
            return
        rows.append((figure, fmt(value, unit), fmt(floor, unit), floor_what, f"{value / floor:.2f}", target))

    def count(figure, value, unit, target):  # a figure whose goal is a bound, not a floor
        measured = "missing" if value is None else (f"{value:.2f} {unit}".strip() if unit else f"{value:g}")
        rows.append((figure, measured, "", "", "", target))

    def request_bound(name, pattern, time_key, what, target):
        b = find(runs, pattern)
        add(f"{name}", b and b[time_key], b and b["floor_ms"], what, "ms")
        add(f"{name}", b and b[time_key], b and b.get("bare_ms"), "bare libcurl replay, same run", "ms", target)

    for latency in (5, 20):
        request_bound(f"Keyword pass, 200 keywords, {latency} ms latency",
                      rf"BM_KeywordPass200/{latency}/iterations:\d+/real_time", "pass_ms", "requests × latency",
                      "≤ 1.03")
    for latency in (5, 20):
        request_bound(f"Multi-group sweep, 20 × 50 keywords, {latency} ms latency",
                      rf"BM_GroupSweep20x50/{latency}/iterations:\d+/real_time", "sweep_ms", "requests × latency",
                      "≤ 1.03")
    for latency in (5, 20):
        request_bound(f"Favorites reload, 10 labels × 100 keywords, {latency} ms latency",
                      rf"BM_FavoritesReload10x100/{latency}/iterations:\d+/real_time", "reload_ms",
                      "requests × latency", "≤ 1.03")
    for rtt in (10, 30):
        for reuse, how in ((0, "fresh connection per call"), (1, "`ReuseConnections` on")):
            b = find(runs, rf"BM_KeywordPass200Https/rtt_ms:{rtt}/reuse:{reuse}/iterations:\d+/real_time")
            name = f"Keyword pass, 200 keywords, https, {rtt} ms round trip, {how}"
            add(name, b and b["pass_ms"], b and b["floor_ms"], "requests × one round trip", "ms")
            add(name, b and b["pass_ms"], b and b.get("bare_ms"),
                "bare libcurl replay, same run" + (", one kept handle" if reuse else ""), "ms", "≤ 1.03")

    one = find(runs, r"BM_BudgetPass/concurrency:1/batch_bids:0/iterations:\d+/real_time")
    eight = find(runs, r"BM_BudgetPass/concurrency:8/batch_bids:0/iterations:\d+/real_time")
    batched = find(runs, r"BM_BudgetPass/concurrency:8/batch_bids:1/iterations:\d+/real_time")
    name = "Keyword pass, 1,000 keywords, 100 ms server time, 10 ms round trip, budget 15/s"
    add(name + ", one at a time", one and one["pass_ms"], one and one.get("bare_ms"),
        "bare libcurl replay, same run", "ms", "≤ 1.03")
    add(name + ", `Concurrency` 8", eight and eight["pass_ms"], eight and eight["budget_floor_ms"],
        "requests ÷ budget", "ms", "≤ 1.10")
    add(name + ", `Concurrency` 8", eight and eight["pass_ms"], one and one["pass_ms"],
        "the pass one at a time", "ms", "≤ 0.50")
    add(name + ", `Concurrency` 8 + `BatchBids`", batched and batched["pass_ms"],
        batched and batched["budget_floor_ms"], "requests ÷ budget", "ms")
    add(name + ", `Concurrency` 8 + `BatchBids`", batched and batched["pass_ms"], one and one["pass_ms"],
        "the pass one at a time", "ms", "≤ 0.30")
    for label, b in (("one at a time", one), ("`Concurrency` 8", eight), ("`Concurrency` 8 + `BatchBids`", batched)):
        count(f"{name}, {label}: ranks unknown", b and b["ranks_unknown"], "", "= 0")
        count(f"{name}, {label}: 429 answers", b and b["refused_%"], "% of calls", "≤ 1 %")

    load_run = find(runs, r"BM_ParseKeywordsAndFillGrid")
    parse_floor = find(runs, r"BM_JsonParseFloor")
    add("1001-keyword load (parse + table), CPU", load_run and ms(load_run, "cpu_time"),
        parse_floor and ms(parse_floor, "cpu_time"), "JSON parse of the answer", "ms")

    for lines, label in ((10000, "10k"), (1000000, "1M")):
        logw = find(runs, rf"BM_LogwLineToFile/lines:{lines}/iterations:\d+/real_time")
        bare = find(runs, rf"BM_BareLineAppend/lines:{lines}/iterations:\d+/real_time")
        add(f"`logw` per line, file option on, file of {label} lines", logw and ms(logw) * 1e3,
            bare and ms(bare) * 1e3, "open + append + close of the line", "us", "≤ 2.00")

    for same, loops, pages, what in ((1, 1, 1, "one loop, same keywords"), (0, 1, 1, "one loop, new keywords"),
                                     (0, 3, 1, "three loops, new keywords, tables on the window's pages"),
                                     (0, 3, 0, "three loops, new keywords, three windows shown at once")):
        b = find(runs,
                 rf"BM_UiStallWhileLoopRebuildsTable/same:{same}/period_ms:50/loops:{loops}/pages:{pages}/.*")
        add(f"Longest UI-thread stall, 1001-row rebuilds every 50 ms, {what}", b and b["max_stall_ms"], 16.0,
            "one frame (16 ms)", "ms", "≤ 1.00")
        add(f"99th-percentile UI-thread stall, {what}", b and b["p99_stall_ms"], 16.0, "one frame (16 ms)", "ms",
            "≤ 1.00")

    # Three loops of 200 keywords on one account against the sandbox's 15-per-second limit.
    b = find(runs, r"BM_ThreeLoopsUnderTheCallLimit/.*")
    what = "three loops of 200 keywords, sandbox limit 15/s, budget 14.5/s"
    add(f"Calls per second, {what}", b and b["calls_per_s"], b and 0.9 * b["limit_per_s"], "90 % of the limit",
        "calls/s", "≥ 1.00")
    add(f"Calls answered 429 (%), {what}", b and b["refused_429_%"], 1.0, "1 %", "%", "≤ 1.00")
    if b is not None:
        rows.append((f"Answers failed (ranks or bids unknown), {what}", f"{b['failed_answers']:.0f}", "0", "none",
                     "", "= 0"))

    for size, label in ((1 << 20, "1 MiB"), (16 << 20, "16 MiB")):
        down = find(runs, rf"BM_LauncherDownload/bytes:{size}/real_time")
        copy = find(runs, rf"BM_RawFileCopy/bytes:{size}/real_time")
        add(f"Launcher download + signature check + install, {label}", down and ms(down), copy and ms(copy),
            "raw file copy, same size", "ms")

    for tls, label in ((0, "http"), (1, "https")):
        fresh = find(runs, rf"BM_ApiGetFreshHandle/tls:{tls}/.*real_time")
        reused = find(runs, rf"BM_ApiGetReusedHandle/tls:{tls}/.*real_time")
        add(f"`ApiGet` per request, fresh handle, {label}", fresh and ms(fresh), reused and ms(reused),
            "the same request on a reused handle (kept connection)", "ms")

    pss = find(runs, r"HeadlessAccountPss")
    add("Headless account PSS between sign-ins (engine released)", pss and pss["between_pss_mb"], 80.0,
        "goal (80 MB)", "MB", "≤ 1.00")
    add("Headless account PSS during a sign-in", pss and pss["signin_pss_mb"], 80.0, "goal between sign-ins",
        "MB")

    header = ("figure", "measured", "floor", "floor is", "ratio", "target")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    missing = any(r[1] == "missing" for r in rows)
    print()
    return 1 if estimator_table(runs) or missing else 0


MARKETS = ("moving", "calm", "falling", "rising", "bunched", "churning")


def estimator_table(runs):
    """The bid estimators on the sandbox's markets, side by side; true when a row is missing."""
    header = ("market", "estimator", "cycles to target (median / p90)", "exactly at target", "above target",
              "below target", "overpay over least bid (median / p90)", "price paid over least price (median / p90)",
              "target crossings per hour", "hindsight exactly at / above target")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    absent = False
    for m, market in enumerate(MARKETS):
        for learned, name in ((0, "ladder"), (1, "learned")):
            b = find(runs, rf"BM_EstimatorMarket/market:{m}/learned:{learned}/iterations:\d+/real_time")
            if not b:
                print(f"| {market} | {name} | missing |  |  |  |  |  |  |  |")
                absent = True
                continue
            print(f"| {market} | {name} ({b['keywords']:.0f} × {b['cycles']:.0f}) "
                  f"| {b['cycles_to_target_median']:.0f} / {b['cycles_to_target_p90']:.0f} "
                  f"| {b['exact_share'] * 100:.1f} % | {b['above_share'] * 100:.1f} % "
                  f"| {b['below_share'] * 100:.1f} % "
                  f"| {b['overpay_median']:.3f} / {b['overpay_p90']:.3f} "
                  f"| {b['price_median']:.3f} / {b['price_p90']:.3f} | {b['crossings_per_hour']:.1f} "
                  f"| {b.get('hindsight_exact_share', 0) * 100:.1f} % / {b.get('hindsight_above_share', 0) * 100:.1f} % |")
    goals = ("goal (learned, every market)", "", "≤ 3", "≥ 90 % calm, falling, rising; ≥ 75 % bunched, churning",
             "≤ 5 %", "", "", "≤ 1.05", "", "")
    print("| " + " | ".join(goals) + " |")
    return absent


if __name__ == "__main__":
    sys.exit(main())
