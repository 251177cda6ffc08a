#!/usr/bin/env python3
"""Prints the benchmark table from the results folder that scripts/bench
fills: hyperfine's JSON exports, the driver's in-process reports, strace -c
summaries and peak resident sizes. Medians throughout."""
import glob
import json
import os
import statistics
import sys

KIND_TITLES = {
    "small": "many small files",
    "mixed": "1 KiB–8 MiB files",
    "large": "big files",
}
CASE_TITLES = {"fresh": "fresh copy", "same": "up to date", "changed": "1 % changed",
               "spread": "1 % changed, spread"}
# smbd's requests: those of making and ending the connection, and the rest.
SMB_CONNECTION_REQUESTS = {"negprot", "sesssetup", "logoff", "tcon", "tdis", "keepalive"}
STATUS_CALLS = {"newfstatat", "fstatat64", "fstat", "fstat64", "stat", "stat64", "lstat", "lstat64", "statx"}
# The run's fixed pauses in a clean run of the whole program: 1 s after the
# first paint, 1 s after the closing text.
PROGRAM_PAUSE_S = 2.0


def read_meta(folder):
    meta = {}
    with open(os.path.join(folder, "meta")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            meta[key] = value
    return meta


def medians(prefix):
    """Command name -> median seconds over the rounds of one measurement
    (the hyperfine exports PREFIX.1.json, PREFIX.2.json, ...)."""
    times = {}
    for path in glob.glob(glob.escape(prefix) + ".*.json"):
        with open(path) as f:
            data = json.load(f)
        for r in data["results"]:
            times.setdefault(r["command"], []).extend(r["times"])
    return {name: statistics.median(values) for name, values in times.items() if values}


def in_process(folder, name):
    """Median of the driver's own mirroring figure (ms) over its runs."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    values = []
    with open(path) as f:
        for line in f:
            fields = dict(kv.split("=", 1) for kv in line.split())
            values.append(float(fields["mirror_ms"]))
    return statistics.median(values) if values else None


def strace_counts(path):
    """System call name -> number of calls, from strace -c output."""
    counts = {}
    if not os.path.exists(path):
        return counts
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 5 or not parts[0][0].isdigit() or parts[-1] == "total":
                continue
            counts[parts[-1]] = int(parts[3])
    return counts


def peak_mib(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        lines = [l for l in f.read().split() if l.isdigit()]
    return int(lines[-1]) / 1024 if lines else None


def fmt_time(seconds):
    if seconds is None:
        return "–"
    if seconds >= 1:
        return f"{seconds:.2f} s"
    return f"{seconds * 1000:.0f} ms" if seconds >= 0.01 else f"{seconds * 1000:.1f} ms"


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "–"


def table(header, rows):
    out = ["","| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(out)


def share_table(folder, meta):
    """The tree over sshfs from a loopback sshd, mounted afresh before each
    run, with no delay and through the relay (1 ms each way): up to date and
    1 % changed (spread)."""
    if meta.get("share_skipped"):
        print(f"Share (sshfs): skipped: {meta['share_skipped']}")
        print()
        return
    if "files_share" not in meta:
        return
    rows = []
    for case, case_title in (("same", "up to date"), ("changed", "1 % changed, spread")):
        for name, title in ((f"share-{case}", "no delay"), (f"share-delay-{case}", "1 ms each way")):
            m = medians(os.path.join(folder, name))
            if not m:
                continue
            rsync, console, alone = (m.get(n) for n in ("rsync", "console", "console-alone"))
            inproc = in_process(folder, f"{name}.console")
            rows.append([case_title, title, fmt_time(rsync), fmt_time(console), fmt_time(alone),
                         ratio(console, rsync), ratio(console, alone), f"{inproc:.0f} ms" if inproc else "–"])
    if not rows:
        return
    files, folders = int(meta["files_share"]), int(meta["folders_share"])
    print(f"Over a share (sshfs from a loopback sshd, mounted afresh before each run; {files:,} files "
          f"in {folders} folders), median of {meta['runs']} runs, the tools taking turns:")
    print(table(["case", "delay", "rsync -rt", "ours, console", "ours, console, no workers", "console ÷ rsync",
                 "ours ÷ ours without", "in-process mirroring, console"], rows))
    print()


def read_requests(path):
    """Request name -> count, from a file of "<request> <count>" lines."""
    counts = {}
    if not os.path.exists(path):
        return counts
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                counts[parts[0]] = int(parts[1])
    return counts


def request_columns(counts, per=1):
    """All requests, those of the walk (not of the connection), and the main
    kinds of them, each divided by per."""
    walk = {k: v for k, v in counts.items() if k not in SMB_CONNECTION_REQUESTS}
    kinds = ("create", "getinfo", "find", "close", "read", "write")
    rest = sum(v for k, v in walk.items() if k not in kinds)
    cells = [sum(counts.values()), sum(walk.values())] + [walk.get(k, 0) for k in kinds] + [rest]
    return [f"{c / per:,.0f}" for c in cells]


REQUEST_HEADER = ["all requests", "without the connection's", "create", "getinfo", "find", "close", "read",
                  "write", "other"]


def load_results(folder, prefix):
    """The rounds of one load case: per round, the launchers' wall times."""
    rounds = []
    for path in sorted(glob.glob(glob.escape(os.path.join(folder, prefix)) + ".*.json")):
        with open(path) as f:
            data = json.load(f)
        rounds.append(data)
    return rounds


def smb_tables(folder, meta):
    """The tree on smbd (127.0.0.1) through smbnetfs: one launcher against
    rsync, the requests of one run, and many launchers at once."""
    if meta.get("smb_skipped"):
        print(f"SMB (smbd, smbnetfs): skipped: {meta['smb_skipped']}")
        print()
        return
    if "files_smb" not in meta:
        return
    files, folders = int(meta["files_smb"]), int(meta["folders_smb"])
    rows = []
    for case, case_title in (("same", "up to date"), ("changed", "1 % changed, spread")):
        for name, title in ((f"smb-{case}", "no delay"), (f"smb-delay-{case}", "1 ms each way")):
            m = medians(os.path.join(folder, name))
            if not m:
                continue
            rsync, console = m.get("rsync"), m.get("console")
            inproc = in_process(folder, f"{name}.console")
            rows.append([case_title, title, fmt_time(rsync), fmt_time(console), ratio(console, rsync),
                         f"{inproc:.0f} ms" if inproc else "–"])
    if rows:
        print(f"Over SMB (smbd on 127.0.0.1, smbnetfs, mounted afresh before each run; {files:,} files in "
              f"{folders} folders), median of {meta.get('smb_runs', meta['runs'])} runs, the tools taking turns:")
        print(table(["case", "delay", "rsync -rt", "ours, console", "console ÷ rsync",
                     "in-process mirroring, console"], rows))
        print()

    rows = []
    for case, case_title in (("same", "up to date"), ("changed", "1 % changed, spread")):
        for tool, title in (("rsync", "rsync -rt"), ("console", "ours, console")):
            counts = read_requests(os.path.join(folder, f"smb-requests.{case}.{tool}"))
            if counts:
                rows.append([case_title, title] + request_columns(counts))
    if rows:
        print("Requests smbd served for one run, no delay, from mounting to unmounting (smbd's own counts, "
              f"smbstatus -P), {files:,} files in {folders} folders:")
        print(table(["case", "tool"] + REQUEST_HEADER, rows))
        print()

    n = int(meta.get("smb_load_launchers", 0))
    if not n:
        return
    rows = []
    request_rows = []
    whole = "every target whole after every run"
    check = os.path.join(folder, "smb-load-check")
    if os.path.exists(check) and os.path.getsize(check):
        with open(check) as f:
            bad = f.read().splitlines()
        whole = f"NOT WHOLE: {len(bad)} files differ, first: {bad[0]}"
    for case, case_title in (("same", "up to date"), ("changed", "1 % changed, spread")):
        for workers, workers_title in (("pool", "as the layer chooses"), ("none", "none (STAT_WORKERS=0)")):
            together = load_results(folder, f"smb-load.{case}.{workers}")
            alone = load_results(folder, f"smb-alone.{case}.{workers}")
            if not together:
                continue
            slowest = statistics.median(max(r["times"]) for r in together)
            median = statistics.median(statistics.median(r["times"]) for r in together)
            one = statistics.median(r["times"][0] for r in alone) if alone else None
            failed = sum(sum(1 for rc in r["rcs"] if rc != 0) for r in together + alone)
            rows.append([case_title, workers_title, fmt_time(slowest), fmt_time(median), fmt_time(one),
                         ratio(slowest, one), ratio(median, one), f"{failed}" if failed else "none"])
            for prefix, count, title in (("smb-load-requests", n, f"{n} at once, per launcher"),
                                         ("smb-alone-requests", 1, "alone")):
                per_round = [read_requests(p) for p in
                             sorted(glob.glob(glob.escape(os.path.join(folder, f"{prefix}.{case}.{workers}")) + ".*"))]
                per_round = [c for c in per_round if c]
                if not per_round:
                    continue
                keys = set().union(*per_round)
                counts = {k: statistics.median(c.get(k, 0) for c in per_round) for k in keys}
                request_rows.append([case_title, workers_title, title] + request_columns(counts, count))
    if rows:
        print(f"{n} launchers started at once against one smbd, no delay, each through its own smbnetfs mount "
              f"(mounted afresh) into its own installation, and one launcher alone in the same round; "
              f"medians of {meta.get('smb_load_runs', '?')} rounds; {whole}:")
        print(table(["case", "statuses taken ahead", "slowest launcher", "median launcher", "one launcher alone",
                     "slowest ÷ alone", "median ÷ alone", "failed runs"], rows))
        print()
    if request_rows:
        print("Requests smbd served in those rounds (median of the rounds; per launcher: all of them ÷ "
              f"{n}), mounting and unmounting included:")
        print(table(["case", "statuses taken ahead", "launchers"] + REQUEST_HEADER, request_rows))
        print()


def main(folder):
    meta = read_meta(folder)
    kinds = [k for k in meta["kinds"].split(",") if k]
    lines = []
    targets = []
    print(f"Trees ({meta['size']}):")
    with open(os.path.join(folder, "trees")) as f:
        for line in f:
            print("  " + line.strip())
    print()

    if not kinds:
        share_table(folder, meta)
        smb_tables(folder, meta)
        return

    print(f"Mirroring, median wall time of {meta['runs']} runs "
          f"({meta['fresh_runs']} for fresh copies), the tools taking turns; ours = the launcher's "
          "own run in its progress dialog, fixed pauses skipped:")
    rows = []
    for kind in kinds:
        files = int(meta[f"files_{kind}"])
        for case in ("fresh", "same", "changed", "spread"):
            m = medians(os.path.join(folder, f"{kind}-{case}"))
            if not m:
                continue
            rsync, cp, console, qt = (m.get(n) for n in ("rsync", "cp", "console", "qt"))
            inproc_c = in_process(folder, f"{kind}-{case}.console")
            inproc_q = in_process(folder, f"{kind}-{case}.qt")
            rows.append([f"{KIND_TITLES[kind]} ({files:,})", CASE_TITLES[case], fmt_time(rsync), fmt_time(cp),
                         fmt_time(console), fmt_time(qt), ratio(console, rsync), ratio(console, cp),
                         ratio(qt, console),
                         f"{inproc_c:.0f} / {inproc_q:.0f} ms" if inproc_c and inproc_q else "–"])
            if meta["size"] == "full":
                if kind == "small" and case == "same":
                    targets.append(("up to date, 100,000 files: console ≤ 0.35 × rsync", console / rsync, 0.35))
                    if m.get("bare"):
                        targets.append(("up to date, 100,000 files: console ≤ 1.30 × the bare walk on the same pool",
                                        console / m["bare"], 1.30))
                    targets.append(("up to date, 100,000 files: Qt window ≤ 1.10 × console", qt / console, 1.10))
                if kind == "small" and case == "changed":
                    targets.append(("1 % changed, 100,000 files: console ≤ 0.25 × rsync", console / rsync, 0.25))
                if case == "fresh" and kind == "small":
                    # The copy is whole or nothing (an unnamed file linked in
                    # when complete); cp writes in place, rsync gives the
                    # same guarantee. The ratio to cp is shown above.
                    targets.append(("fresh copy, many small files: console ≤ 0.85 × rsync", console / rsync, 0.85))
                elif case == "fresh" and cp:
                    targets.append((f"fresh copy, {KIND_TITLES[kind]}: console ≤ 1.05 × cp", console / cp, 1.05))
    print(table(["tree", "case", "rsync -rt", "cp -r", "ours, console", "ours, Qt window",
                 "console ÷ rsync", "console ÷ cp", "Qt ÷ console", "in-process mirroring, console / Qt"], rows))
    print()

    rows = []
    for kind in kinds:
        m = medians(os.path.join(folder, f"{kind}-same"))
        if not m.get("bare"):
            continue
        files = int(meta[f"files_{kind}"])
        rows.append([f"{KIND_TITLES[kind]} ({files:,})", fmt_time(m.get("console")), fmt_time(m.get("console-alone")),
                     fmt_time(m.get("bare")), fmt_time(m.get("bare-alone")),
                     ratio(m.get("console"), m.get("console-alone")), ratio(m.get("console"), m.get("bare"))])
    if rows:
        print(f"Up to date, with statuses taken ahead ({meta.get('stat_workers', '?')} workers) and without, "
              "against the bare walk (two status calls per entry, nothing else), same rounds:")
        print(table(["tree", "ours, console", "ours, console, no workers", "bare walk, same pool",
                     "bare walk, alone", "ours ÷ ours without", "ours ÷ bare on the pool"], rows))
        print()

    rows = []
    for kind in kinds:
        files = int(meta[f"files_{kind}"])
        for case in ("changed", "spread"):
            m = medians(os.path.join(folder, f"{kind}-{case}"))
            if not m.get("console-alone"):
                continue
            rows.append([f"{KIND_TITLES[kind]} ({files:,})", CASE_TITLES[case], fmt_time(m.get("rsync")),
                         fmt_time(m.get("console")), fmt_time(m.get("console-alone")),
                         ratio(m.get("console"), m.get("console-alone")),
                         ratio(m.get("console-alone"), m.get("rsync"))])
    if rows:
        print("1 % changed, every hundredth file (a few folders) and one file to a folder (spread), "
              f"with statuses taken ahead ({meta.get('stat_workers', '?')} workers) and without, same rounds:")
        print(table(["tree", "case", "rsync -rt", "ours, console", "ours, console, no workers",
                     "ours ÷ ours without", "no workers ÷ rsync"], rows))
        print()

    share_table(folder, meta)
    smb_tables(folder, meta)

    print("System calls of one up-to-date run (strace -c -f), per file of the tree:")
    rows = []
    for kind in kinds:
        files = int(meta[f"files_{kind}"])
        folders = int(meta[f"folders_{kind}"])
        for tool, title in (("rsync", "rsync -rt"), ("console", "ours, console"), ("qt", "ours, Qt window")):
            counts = strace_counts(os.path.join(folder, f"strace-{kind}-{tool}"))
            if not counts:
                continue
            status = sum(v for k, v in counts.items() if k in STATUS_CALLS)
            total = sum(counts.values())
            listing = counts.get("getdents64", 0)
            # Two per entry (its look in the listing, the probe of its
            # target); what is left belongs to listing the folders (the
            # top one included) and to starting the process.
            per_folder = (status - 2 * (files + folders)) / (folders + 1)
            rows.append([KIND_TITLES[kind], title, f"{status / files:.2f}", f"{per_folder:.1f}",
                         f"{listing:,}", f"{total / files:.2f}"])
            if meta["size"] == "full" and kind == "small" and tool == "console":
                targets.append(("up to date, 100,000 files: file-status calls per file, at most 2 plus the "
                                "listing's (≤ 0.1 per file)", status / files, 2.10))
    print(table(["tree", "tool", "file-status calls per file", "beyond 2 per entry, per folder listed", "getdents64 calls",
                 "all calls per file"], rows))
    print()

    paint = medians(os.path.join(folder, "paint"))
    program = medians(os.path.join(folder, "program"))
    print("Start-up and the whole program (medians):")
    rows = []
    if paint:
        rows.append(["process start to first paint", fmt_time(paint.get("console")), fmt_time(paint.get("qt"))])
        if meta["size"] == "full" and paint.get("qt"):
            targets.append(("start to first paint of the window ≤ 60 ms", paint["qt"] * 1000, 60.0))
    if program:
        rows.append([f"whole program, up-to-date {KIND_TITLES[kinds[0]]} tree, minus its 2 s of pauses",
                     fmt_time(program["console"] - PROGRAM_PAUSE_S), fmt_time(program["qt"] - PROGRAM_PAUSE_S)])
    print(table(["what", "console status view", "Qt window (Xvfb)"], rows))
    print()

    rows = []
    for kind in kinds:
        for case, tools in (("same", ("rsync", "console", "qt", "alone")), ("fresh", ("cp", "console"))):
            values = {t: peak_mib(folder, f"mem-{kind}-{case}-{t}") for t in tools}
            if any(v is not None for v in values.values()):
                rows.append([KIND_TITLES[kind], CASE_TITLES[case]] +
                            [f"{values.get(t):.1f} MiB" if values.get(t) else "–"
                             for t in ("rsync", "cp", "console", "qt", "alone")])
            if meta["size"] == "full" and kind == "small" and case == "same" and values.get("alone"):
                targets.append(("peak memory, up to date, 100,000 files: console ≤ 4 MiB above no workers (MiB)",
                                values["console"] - values["alone"], 4.0))
    c, q = peak_mib(folder, "mem-program-console"), peak_mib(folder, "mem-program-qt")
    if c or q:
        rows.append(["the whole program", f"up to date, {KIND_TITLES[kinds[0]]}", "–", "–",
                     f"{c:.1f} MiB" if c else "–", f"{q:.1f} MiB" if q else "–", "–"])
    if rows:
        print("Peak memory (maximum resident set, /usr/bin/time):")
        print(table(["tree", "case", "rsync -rt", "cp -r", "ours, console", "ours, Qt window",
                     "ours, console, no workers"], rows))
    else:
        print("Peak memory: not measured (/usr/bin/time is missing: Debian package time)")
    print()

    status_path = os.path.join(folder, "status.json")
    if os.path.exists(status_path):
        with open(status_path) as f:
            bench = {b["name"]: b for b in json.load(f)["benchmarks"]}

        def per_text(name):
            b = bench.get(name)
            if not b or b.get("error_occurred"):
                return "–"
            ns = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            return f"{ns / 1000:.1f} µs" if ns >= 1000 else f"{ns:.0f} ns"

        print("One progress text inside a live dialog (Google Benchmark, wall time per text):")
        print(table(["how", "console status view", "Qt window (Xvfb)"], [
            ["ShowProgress, as the mirroring calls it (painted at most once a frame)",
             per_text("ShowProgressThrottled/console"), per_text("ShowProgressThrottled/qt")],
            ["ShowProgress and painted at once (as before a copy of 1 MiB or more)",
             per_text("ShowProgressPainted/console"), per_text("ShowProgressPainted/qt")],
        ]))
        print()

    if targets:
        print("Targets:")
        for title, value, limit in targets:
            print(f"  {'met   ' if value <= limit else 'MISSED'} {title}: {value:.2f}")
    else:
        print("Targets: judged on the full trees only (this run: "
              f"{meta['size']}, trees {','.join(kinds)})")


if __name__ == "__main__":
    main(sys.argv[1])
