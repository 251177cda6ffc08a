#!/usr/bin/env python3
"""Generates the benchmark trees: deterministic contents, names and times.

Five kinds of tree, each in full size and in a tiny size for CI:

  small  many small files in many folders (full: 100,000 files in 1,000 folders)
  share  the same kind of files, as many as a share is walked over in the
         benchmark's network case (full: 10,000 files in 112 folders)
  smb    small files of 100 to 4,000 bytes, as many as a walk over SMB with
         a delay takes seconds for (full: 2,000 files in 24 folders)
  mixed  files of 1 KiB to 8 MiB, about 1 GiB in all (full: 2,000 files)
  large  a few big files (full: 20 x 64 MiB)

The same arguments always give the same bytes and the same last-write times
(to the nanosecond), so runs on different days and machines compare.

  make_tree.py generate KIND SIZE FOLDER    write the tree into FOLDER (new)
  make_tree.py stale KIND SIZE FOLDER       set 1 % of the files of a mirrored
                                            copy back to an older time, so that
                                            the next mirroring copies them again:
                                            every hundredth file, which puts them
                                            all in a few folders
  make_tree.py stale-spread KIND SIZE FOLDER
                                            the same number of files, one in each
                                            folder (as far as they go round), at a
                                            place in the folder that changes from
                                            folder to folder
  make_tree.py count KIND SIZE              print the number of files and folders
"""
import math
import os
import random
import sys

# Kind -> size -> shape. "files" is the number of files, "folders" the number
# of folders they are spread over (in two levels, so that the walk descends).
SHAPES = {
    "small": {
        "full": {"files": 100_000, "folders": 1_000},
        "tiny": {"files": 2_000, "folders": 20},
    },
    "share": {
        "full": {"files": 10_000, "folders": 112},
        "tiny": {"files": 500, "folders": 10},
    },
    "smb": {
        "full": {"files": 2_000, "folders": 24},
        "tiny": {"files": 200, "folders": 6},
    },
    "mixed": {
        "full": {"files": 2_000, "folders": 20, "total": 1 << 30},
        "tiny": {"files": 100, "folders": 5, "total": 16 << 20},
    },
    "large": {
        "full": {"files": 20, "folders": 1, "each": 64 << 20},
        "tiny": {"files": 2, "folders": 1, "each": 4 << 20},
    },
}

BASE_TIME = 1_600_000_000      # 2020-09-13, whole seconds
STALE_SHIFT = 3_600            # how much older a "changed" target file is
POOL_SIZE = 1 << 20
MIN_MIXED, MAX_MIXED = 1 << 10, 8 << 20


def small_size(rng):
    # Typical small program and report files: mostly under 4 KiB, a few
    # larger, never empty.
    return 64 + int(rng.paretovariate(1.6) * 700) % 16_000


def mixed_sizes(count, total, rng):
    """Sizes between 1 KiB and 8 MiB, skewed toward small ones, adding up to
    about total: u ** p on a log scale, with p found by bisection."""
    draws = [rng.random() for _ in range(count)]
    span = math.log(MAX_MIXED / MIN_MIXED)

    def sizes_for(p):
        return [int(MIN_MIXED * math.exp(span * (u ** p))) for u in draws]

    lo, hi = 0.01, 50.0
    for _ in range(60):
        mid = (lo + hi) / 2
        if sum(sizes_for(mid)) > total:
            lo = mid
        else:
            hi = mid
    return sizes_for(hi)


def layout(kind, size):
    """The tree as a list of (relative path, length), in a fixed order."""
    shape = SHAPES[kind][size]
    rng = random.Random(f"{kind}-{size}")
    files, folders = shape["files"], shape["folders"]
    if kind in ("small", "share"):
        lengths = [small_size(rng) for _ in range(files)]
    elif kind == "smb":
        lengths = [rng.randint(100, 4_000) for _ in range(files)]
    elif kind == "mixed":
        lengths = mixed_sizes(files, shape["total"], rng)
    else:
        lengths = [shape["each"]] * files
    # Folders in two levels: d00/f000 ... so that there are nested levels.
    top = max(1, int(math.sqrt(folders)))
    entries = []
    for i, length in enumerate(lengths):
        folder = i % folders
        if folders == 1:
            rel = f"file{i:06d}.bin"
        else:
            rel = f"d{folder % top:02d}/f{folder:04d}/file{i:06d}.bin"
        entries.append((rel, length))
    return entries


def file_time(i):
    # Whole seconds apart, with a nanosecond fraction that the mirroring
    # must ignore and the copy must keep.
    return BASE_TIME + i, (i * 7_919_137) % 1_000_000_000


def stale_indices(count):
    # 1 % of the files, at least one: every hundredth. layout() deals the
    # files to the folders in turn, so with 1,000 folders these fall into
    # folders 0, 100, 200, ...: ten folders, a hundred changes in each.
    step = 100
    chosen = list(range(0, count, step))
    return chosen or [0]


def spread_indices(kind, size):
    """As many files as stale_indices() chooses, dealt over the folders: one
    in each while there are more folders than changes (the folders chosen
    evenly over the tree), then round again. Within a folder the file is
    drawn afresh for each folder, so that the changes do not all sit at the
    same place in their listings either."""
    count = SHAPES[kind][size]["files"]
    folders = SHAPES[kind][size]["folders"]
    changes = len(stale_indices(count))
    rng = random.Random(f"spread-{kind}-{size}")
    chosen = []
    for k in range(changes):
        folder = k * folders // changes if changes <= folders else k % folders
        # layout() puts file i in folder i % folders: the folder's own files
        # are folder, folder + folders, ...
        in_folder = len(range(folder, count, folders))
        taken = {i for i in chosen if i % folders == folder}
        while True:
            i = folder + rng.randrange(in_folder) * folders
            if i not in taken:
                break
        chosen.append(i)
    return sorted(chosen)


def write_file(path, index, length, pool):
    offset = (index * 104_729) % POOL_SIZE
    header = f"{index}\n".encode()
    with open(path, "wb") as f:
        f.write(header[:length])
        left = length - min(length, len(header))
        while left > 0:
            piece = pool[offset:offset + left]
            f.write(piece)
            left -= len(piece)
            offset = 0


def generate(kind, size, root):
    os.makedirs(root, exist_ok=False)
    pool = random.Random(f"pool-{kind}").randbytes(POOL_SIZE)
    entries = layout(kind, size)
    folders = sorted({os.path.dirname(rel) for rel, _ in entries if os.path.dirname(rel)})
    for rel in folders:
        os.makedirs(os.path.join(root, rel), exist_ok=True)
    for i, (rel, length) in enumerate(entries):
        path = os.path.join(root, rel)
        write_file(path, i, length, pool)
        sec, nsec = file_time(i)
        os.utime(path, ns=(sec * 10**9 + nsec, sec * 10**9 + nsec))
    # Folder times last, deepest first: writing files moved them.
    for rel in sorted(folders, key=lambda r: -r.count("/")):
        t = BASE_TIME * 10**9
        os.utime(os.path.join(root, rel), ns=(t, t))
    total = sum(length for _, length in entries)
    print(f"{kind}/{size}: {len(entries)} files in {len(folders)} folders, {total / 2**20:.0f} MiB")


def stale(kind, size, root, spread=False):
    entries = layout(kind, size)
    for i in spread_indices(kind, size) if spread else stale_indices(len(entries)):
        sec, nsec = file_time(i)
        t = (sec - STALE_SHIFT) * 10**9 + nsec
        os.utime(os.path.join(root, entries[i][0]), ns=(t, t))


def main(argv):
    if len(argv) < 3 or argv[0] not in ("generate", "stale", "stale-spread", "count") or argv[1] not in SHAPES \
            or argv[2] not in ("full", "tiny"):
        sys.exit(__doc__)
    command, kind, size = argv[0], argv[1], argv[2]
    if command == "count":
        entries = layout(kind, size)
        folders = {os.path.dirname(rel) for rel, _ in entries} - {""}
        # Every level of folder counts: d00 as well as d00/f0000.
        levels = {"/".join(f.split("/")[:n + 1]) for f in folders for n in range(f.count("/") + 1)}
        print(len(entries), len(levels))
    elif command == "generate":
        generate(kind, size, argv[3])
    else:
        stale(kind, size, argv[3], spread=command == "stale-spread")


if __name__ == "__main__":
    main(sys.argv[1:])
