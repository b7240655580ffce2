#!/usr/bin/env python3
"""Prints one table of every benchmark's figures, and the ratios that matter, from the
JSON files the benchmark programs wrote (one file per program)."""
import json
import re
import sys
from pathlib import Path

# (what the ratio says, benchmark measured, benchmark it is measured against);
# a baseline "counter:NAME" takes the ratio the benchmark reports itself.
RATIOS = [
    ("store insert / raw sqlite3", r"^BM_StoreInsert", r"^BM_RawInsert"),
    ("store fetch / raw sqlite3", r"^BM_StoreFetch/0", r"^BM_RawFetch"),
    ("whisper engine / direct call", r"^BM_WhisperEngine", r"^BM_WhisperDirect"),
    ("router / direct engine call", r"^BM_RouterOverhead", "counter:ratio"),
    ("voice key-up to text / router call", r"^BM_KeyUpToText", "counter:ratio"),
    ("start-up, 100k notes / empty store", r"^BM_StartUpToWindowShown/100000", r"^BM_StartUpToWindowShown/0"),
    ("category switch: window / timeline model", r"^switchCategory$", r"^switchCategory/switch:1"),
]

# The targets the benchmarks are held to, one line each under the table:
# (what is measured, benchmark name pattern, figure, target), where the figure is
# "time" (ms), "ratio:<label of a RATIOS row>" or a counter the benchmark reports
# (guiBlockMs, p99Ms, peakRssMB, ...); a figure meets its target when it is at most
# the target. Where several benchmarks match, the largest figure counts.
TARGETS = [
    ("dictionary: one typed character, 10,000 entries (ms)", r"^typeCharacter/10000", "time", 8),
    ("dictionary: one typed character, 10,000 entries: GUI block (ms)", r"^typeCharacter/10000", "guiBlockMs", 8),
    ("dictionary import, 100,000 rows and 50 MB: GUI block (ms)", r"^import(Rows|FiftyMegabytes)", "guiBlockMs", 50),
    ("dictionary import of 50 MB: peak memory / file size", r"^importFiftyMegabytes", "peakPerFileSize", 3),
    ("search: one keystroke, GUI thread blocked (ms), 100k notes", r"^searchKeystroke", "guiBlockMs", 8),
    ("search: results on screen after the keystroke (ms), 100k notes", r"^searchKeystroke", "time", 150),
    ("\"Actions\" menu opened, 100k selected: GUI thread blocked (ms)", r"^openActionsMenu", "guiBlockMs", 16),
    ("Select All, 100k notes: GUI thread blocked (ms)", r"^selectAll", "guiBlockMs", 16),
    ("Combine Selected, 100k selected: GUI thread blocked (ms)", r"^combineSelected", "guiBlockMs", 16),
    ("log viewer, 20 MB log: longest GUI-thread turn (ms)", r"^openLogViewer/sizeMB:20", "guiBlockMs", 16),
    ("store: insert of 100,000 notes / raw sqlite3", r"^BM_StoreInsert", "ratio:store insert / raw sqlite3", 1.3),
    ("store: fetch of 100,000 notes / raw sqlite3", r"^BM_StoreFetch/0", "ratio:store fetch / raw sqlite3", 1.3),
    ("start-up to window shown, 100,000 notes (ms)", r"^BM_StartUpToWindowShown/100000", "time", 200),
    ("start-up, 100,000 notes: GUI block while the older notes arrive (ms)", r"^BM_StartUpToWindowShown/100000",
     "guiBlockWhileArrivingMs", 16),
    ("resident memory after a tour, 100,000 notes (MB)", r"^BM_ResidentAfterTour", "residentMB", 250),
    ("voice: router / direct engine call", r"^BM_RouterOverhead", "ratio:router / direct engine call", 1.05),
    ("voice: key-up to text / router call", r"^BM_KeyUpToText", "ratio:voice key-up to text / router call", 1.10),
    ("voice: GUI-thread block, key-up to text (ms)", r"^BM_KeyUpToText", "guiBlockMs", 16),
    ("voice: GUI-thread block, key-down to first sample (ms)", r"^BM_KeyDownToFirstSample", "guiBlockMs", 16),
    ("timeline scroll to the top: worst frame (ms)", r"^scrollToTheTop", "worstFrameMs", 16),
    ("timeline scroll to the top: p99 frame (ms)", r"^scrollToTheTop", "p99FrameMs", 12),
    ("timeline scroll to the top: GUI block (ms)", r"^scrollToTheTop", "guiBlockMs", 16),
    ("timeline scroll bar thumb dragged to the top: worst frame (ms)", r"^dragThumbToTheTop", "worstFrameMs", 16),
    ("timeline scroll bar thumb dragged to the top: GUI block (ms)", r"^dragThumbToTheTop", "guiBlockMs", 16),
    ("a note sent, 100,000 notes, until painted: GUI block (ms)", r"^sendToPainted", "guiBlockMs", 16),
    ("timeline resize to a new width: GUI block (ms)", r"^resizeTimeline", "guiBlockMs", 16),
    ("link cards, thumbnails not cached, first paint: GUI block (ms)", r"^paintUncachedLinkCards", "guiBlockMs", 16),
    ("comment on a photo note: GUI block (ms)", r"^commentOnPhotoNote", "guiBlockMs", 16),
    ("comment on a photo note: pictures decoded again", r"^commentOnPhotoNote", "decodesAfterComments", 0),
]


def load(folder):
    rows = []
    for path in sorted(Path(folder).glob("*.json")):
        try:
            data = json.loads(path.read_text())
        except (OSError, ValueError) as error:
            print(f"{path.name}: unreadable ({error})", file=sys.stderr)
            continue
        for bench in data.get("benchmarks", []):
            if bench.get("run_type") == "aggregate" and bench.get("aggregate_name") != "mean":
                continue
            rows.append((path.stem, bench))
    return rows


def to_ms(bench):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}.get(bench.get("time_unit", "ns"), 1e-6)
    return bench.get("real_time", 0.0) * scale


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    rows = load(folder)
    if not rows:
        print("no benchmark results found")
        return 1
    skip = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
            "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
            "aggregate_name", "aggregate_unit", "label", "error_occurred", "error_message"}
    print()
    print(f"{'program':<22} {'benchmark':<48} {'time (ms)':>11}  figures")
    print("-" * 110)
    times = {}
    counters = {}
    for program, bench in rows:
        name = bench["name"]
        ms = to_ms(bench)
        times[name] = ms
        counters[name] = bench
        extra = ", ".join(f"{k}={v:.4g}" if isinstance(v, float) else f"{k}={v}"
                          for k, v in bench.items() if k not in skip)
        if bench.get("error_occurred"):
            extra = "ERROR: " + bench.get("error_message", "")
        print(f"{program:<22} {name:<48} {ms:>11.3f}  {extra}")
    print()
    ratios = {}
    print(f"{'ratio':<48} {'value':>8}")
    print("-" * 58)
    for label, measured, baseline in RATIOS:
        if baseline.startswith("counter:"):
            bench = next((c for n, c in counters.items() if re.search(measured, n)), {})
            reported = bench.get(baseline[len("counter:"):])
            value = f"{reported:.3f}" if isinstance(reported, (int, float)) else "n/a"
        else:
            m = next((t for n, t in times.items() if re.search(measured, n)), None)
            b = next((t for n, t in times.items() if re.search(baseline, n)), None)
            value = f"{m / b:.3f}" if m is not None and b else "n/a"
        ratios[label] = value
        print(f"{label:<48} {value:>8}")
    if TARGETS:
        print()
        print(f"{'target':<64} {'figure':>10} {'target':>10}  verdict")
        print("-" * 96)
    for label, pattern, figure, target in TARGETS:
        value = figure_of(pattern, figure, times, counters, ratios)
        if value is None:
            print(f"{label:<64} {'n/a':>10} {target:>10.4g}  not measured")
        else:
            verdict = "met" if value <= target else "MISSED"
            print(f"{label:<64} {value:>10.4g} {target:>10.4g}  {verdict}")
    return 0


def figure_of(pattern, figure, times, counters, ratios):
    if figure.startswith("ratio:"):
        try:
            return float(ratios.get(figure[len("ratio:"):], "n/a"))
        except ValueError:
            return None
    found = []
    for name, bench in counters.items():
        if not re.search(pattern, name):
            continue
        value = times[name] if figure == "time" else bench.get(figure)
        if isinstance(value, (int, float)):
            found.append(float(value))
    return max(found) if found else None


if __name__ == "__main__":
    sys.exit(main())
