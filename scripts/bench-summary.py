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
    ("store insert / raw sqlite3", r"^storeInsert", r"^rawInsert"),
    ("store fetch / raw sqlite3", r"^fetchInTurnWithRaw", "counter:ratio"),
    ("whisper engine / direct call", r"^whisperEngine", r"^whisperDirect"),
    ("router / direct engine call", r"^routerOverhead", "counter:ratio"),
    ("voice key-up to text / router call", r"^keyUpToText", "counter:ratio"),
    ("start-up, 100k notes / empty store", r"^startUpToWindowShown/100000", r"^startUpToWindowShown/0"),
    ("category switch: window / timeline model", r"^switchCategory$", r"^switchCategory/switch:1"),
]

# The targets the benchmarks are held to, every one their programs state, one line
# each under the table: (what is measured, benchmark name pattern, figure, target).
# The figure is "time" (ms), "ratio:<label of a RATIOS row>" or a counter the
# benchmark reports (guiBlockMs, worstFrameMs, residentMB, ...); the target is a
# number, or "counter:NAME" for a limit the benchmark reports beside its figure.
# A figure meets its target when it is at most the target; where several
# benchmarks match, each must meet it and the worst is shown.
TARGETS = [
    # What a person meets, cold, on a store of a year's notes.
    ("launch (exec), 100k notes (ms): the first frame with notes painted", r"^launchToFirstFrame", "time", 350),
    ("launch on an X server, 100k notes / empty store: medians, read off the server", r"^launchOnXServer/",
     "ratio", 1.3),
    ("launch on an X server, session bus answering late: GUI block from the first frame within one answer (ms)",
     r"^launchOnSlowBus/", "guiBlockMs", "counter:busDelayMs"),
    ("first search at once after launch, first keystroke (ms): \"t\" to its rows painted",
     r"^firstSearchKeystrokes/afterNotesIn:0", "firstPaintedMs", 150),
    ("first search at once after launch, second keystroke (ms): \"r\" to its rows painted",
     r"^firstSearchKeystrokes/afterNotesIn:0", "secondPaintedMs", 150),
    ("first search at once after launch, third keystroke (ms): \"a\" to its rows painted",
     r"^firstSearchKeystrokes/afterNotesIn:0", "thirdPaintedMs", 150),
    ("first search at once after launch: longest blank result list (ms), painted",
     r"^firstSearchKeystrokes/afterNotesIn:0", "blankMs", 0),
    ("first search once the notes are in, first keystroke (ms): \"t\" to its rows painted",
     r"^firstSearchKeystrokes/afterNotesIn:1", "firstPaintedMs", 150),
    ("first search once the notes are in, second keystroke (ms): \"r\" to its rows painted",
     r"^firstSearchKeystrokes/afterNotesIn:1", "secondPaintedMs", 150),
    ("first search once the notes are in, third keystroke (ms): \"a\" to its rows painted",
     r"^firstSearchKeystrokes/afterNotesIn:1", "thirdPaintedMs", 150),
    ("first search once the notes are in: longest blank result list (ms), painted",
     r"^firstSearchKeystrokes/afterNotesIn:1", "blankMs", 0),
    ("category switch in the window: GUI block (ms)", r"^switchCategoryInWindow", "guiBlockMs", 16),
    ("category switch in the window: repaints", r"^switchCategoryInWindow", "repaints", 1),
    ("category switch in the window: settled (ms)", r"^switchCategoryInWindow", "settledMs", 100),
    ("category switch in the window (ms): its notes painted", r"^switchCategoryInWindow", "paintedMs", 100),
    ("a note sent in the window, 100k notes (ms): its bubble painted", r"^sendNoteInWindow", "worstPaintedMs", 100),
    ("a note sent in the window, 100k notes: GUI block (ms)", r"^sendNoteInWindow", "guiBlockMs", 16),
    ("theme switched in the settings, over the window: GUI block (ms)", r"^switchThemeInWindow", "guiBlockMs", 16),
    ("resident memory after a person's tour, a year's notes (MB)", r"^residentAfterTour", "residentMB", 250),
    ("long use: resident growth after warm-up (MiB/h)", r"^residentOverLongUse", "growthMiBPerHour", 1),
    # The dictionary.
    ("dictionary: one typed character, 10,000 entries (ms)", r"^typeCharacter/10000$", "time", 8),
    ("dictionary: one typed character, 10,000 entries: GUI block (ms)", r"^typeCharacter/10000$", "guiBlockMs", 8),
    ("dictionary import, 100,000 rows and 50 MB: GUI block (ms)", r"^import(Rows|FiftyMegabytes)", "guiBlockMs", 16),
    ("dictionary import, 100,000 rows and 50 MB: peak memory / file size", r"^import(Rows|FiftyMegabytes)",
     "peakPerFileSize", 3),
    ("dictionary import, one word of 50 MB: GUI block (ms)", r"^importOneLongWord", "guiBlockMs", 16),
    ("dictionary: \"Add Entry\" after a 100,000-row import: GUI block (ms)", r"^addEntryAfterImport", "guiBlockMs",
     16),
    ("dictionary: one keystroke in the search, 100,000 entries: GUI block (ms)", r"^searchKeystroke/100000",
     "guiBlockMs", 16),
    # The main window, warm. Its search keystroke takes no argument; the
    # dictionary's has one, the entry count.
    ("search: one keystroke, GUI thread blocked (ms), 100k notes", r"^searchKeystroke/iterations", "guiBlockMs", 8),
    ("search: results on screen after the keystroke (ms), 100k notes", r"^searchKeystroke/iterations", "time", 150),
    ("\"Actions\" menu opened, 100k selected: GUI thread blocked (ms)", r"^openActionsMenu", "guiBlockMs", 16),
    ("Select All, 100k notes: GUI thread blocked (ms)", r"^selectAll", "guiBlockMs", 16),
    ("Combine Selected, 100k selected: GUI thread blocked (ms)", r"^combineSelected", "guiBlockMs", 16),
    ("log viewer, 20 MB log: longest GUI-thread turn (ms)", r"^openLogViewer/sizeMB:20", "guiBlockMs", 16),
    # The store and start-up in the process.
    ("store: insert of 100,000 notes / raw sqlite3", r"^storeInsert", "ratio:store insert / raw sqlite3", 1.3),
    ("store: fetch of 100,000 notes / raw sqlite3", r"^fetchInTurnWithRaw", "ratio:store fetch / raw sqlite3", 1.3),
    ("start-up to window shown, 100,000 notes (ms)", r"^startUpToWindowShown/100000", "time", 200),
    ("start-up, 100,000 notes: GUI block while the older notes arrive (ms)", r"^startUpToWindowShown/100000",
     "guiBlockWhileArrivingMs", 16),
    # The timeline's model and view.
    ("timeline model: a note sent, 100,000 notes (ms)", r"^sendNote/", "time", 1),
    ("timeline model: a checklist line ticked, 100,000 notes (ms)", r"^toggleOneNote/", "time", 1),
    ("timeline model: category or events-only switch (ms)", r"^switchCategory/switch:", "time", 20),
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
    ("image viewer: a 4,000×3,000 picture saved: GUI block (ms)", r"^saveLargePicture", "guiBlockMs", 16),
    # Link previews.
    ("link preview, endless page: peak memory within its cap (MB)", r"^endlessPage/readBufferKiB:256",
     "peakAboveBaselineMB", "counter:capMB"),
    ("link preview, endless picture: peak memory within its cap (MB)", r"^endlessPicture/readBufferKiB:256",
     "peakAboveBaselineMB", "counter:capMB"),
    ("link preview of an ordinary page: the helper's cost over the fetch in process (ms)", r"^ordinaryPage",
     "helperCostMs", 50),
    ("link preview, a helper meets a picture bomb: the application's resident growth (MB)", r"^pictureBomb",
     "residentGrowthMB", 16),
    ("50 link notes sent in one turn, until their previews are stored: GUI block (ms)", r"^fiftyLinkNotes",
     "guiBlockMs", 16),
    ("50 link notes to a page answering in 1 s, until their previews are stored (ms)",
     r"^fiftyLinkNotes/pageDelayMs:1000", "time", 3000),
    ("the first link card of a process, laid out and painted: GUI block (ms)", r"^firstLinkCard", "guiBlockMs", 16),
    ("a link card arrives (ordinary and hostile pages): GUI block (ms)", r"^hostileLinkCardArrives", "guiBlockMs", 16),
    ("eight hostile previews at once: the largest helper's peak within its address-space cap (MB)",
     r"^eightHostilePreviews", "largestHelperMB", "counter:capPerHelperMB"),
    ("eight hostile previews at once: all helpers at the same moment within their caps (MB)",
     r"^eightHostilePreviews", "helpersAtOnceMB", "counter:capHelpersMB"),
    # Voice.
    ("voice: router / direct engine call", r"^routerOverhead", "ratio:router / direct engine call", 1.05),
    ("voice: key-up to text / router call", r"^keyUpToText", "ratio:voice key-up to text / router call", 1.10),
    ("voice: GUI-thread block, key-up to text (ms)", r"^keyUpToText", "guiBlockMs", 16),
    ("voice: GUI-thread block, key-down to first sample (ms)", r"^keyDownToFirstSample", "guiBlockMs", 16),
    # Following other processes.
    ("another process writes 100,000 notes: shown after its commit (ms)", r"^outsideWrite", "shownAfterCommitMs", 2000),
    ("another process writes 100,000 notes: GUI block (ms)", r"^outsideWrite", "guiBlockMs", 16),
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
    missed = 0
    for label, pattern, figure, target in TARGETS:
        found = figures_of(pattern, figure, target, times, counters, ratios)
        failed = [bench.get("error_message", "") for name, bench in counters.items()
                  if re.search(pattern, name) and bench.get("error_occurred")]
        if failed:
            # A benchmark that failed its run (a blank frame, results never shown)
            # misses its targets; its message tells the figures.
            missed += 1
            print(f"{label:<64} {'failed':>10} {'':>10}  MISSED: {failed[0]}")
            continue
        if not found:
            limit = target if isinstance(target, str) else f"{target:.4g}"
            print(f"{label:<64} {'n/a':>10} {limit:>10}  not measured")
            continue
        # The figure furthest over (or nearest to) its limit speaks for them all.
        value, limit = max(found, key=lambda pair: pair[0] - pair[1])
        met = all(v <= l for v, l in found)
        missed += not met
        print(f"{label:<64} {value:>10.4g} {limit:>10.4g}  {'met' if met else 'MISSED'}")
    print()
    print(f"{len(TARGETS)} targets, {missed} missed")
    return 0


def figures_of(pattern, figure, target, times, counters, ratios):
    """(figure, limit) of every benchmark the pattern names."""
    if figure.startswith("ratio:"):
        try:
            return [(float(ratios.get(figure[len("ratio:"):], "n/a")), float(target))]
        except ValueError:
            return []
    found = []
    for name, bench in counters.items():
        if not re.search(pattern, name) or bench.get("error_occurred"):
            continue
        value = times[name] if figure == "time" else bench.get(figure)
        limit = bench.get(target[len("counter:"):]) if isinstance(target, str) else target
        if isinstance(value, (int, float)) and isinstance(limit, (int, float)):
            found.append((float(value), float(limit)))
    return found


if __name__ == "__main__":
    sys.exit(main())
