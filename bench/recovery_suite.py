#!/usr/bin/env python3
"""The recovery suite: scenario images built with real tools from corpus
files, recovered with `kestrav recover`, and judged page by page against
the originals.

For each scenario and seed it prints one line per original file:
  pages     the original's non-zero pages (the pages a disk can hold)
  exact     of those, the pages the recovered file holds byte for byte
  wrong     pages the recovered file holds that differ from the original
            (another file's page, a page mended from the wrong place)
  missing   present pages the recovered file lacks (zero or beyond its end)
            that the original's PFS pages mark allocated (or cannot say)
  free      present pages the recovered file lacks that the original's PFS
            pages mark free: bytes of deleted rows, no part of the database
  called    "complete" when recover exited 0, else its exit status
  rows      rows of the recovered file that equal rows of the original,
            of the original's rows (from `kestrav export --format csv`)
  time      recover's wall time against `cat IMAGE > /dev/null`
A wrong or missing page in a file that recover called complete is the
worst outcome: the last line counts them over the whole run (free pages
are not counted).

Usage: bench/recovery_suite.py [--kestrav build/kestrav] [--seeds N]
                               [--work DIR] [--scenario NAME ...]
Needs mkfs.vfat, mcopy, mdel, mkntfs, ntfscp, sfdisk (scripts/deps.sh
installs them) and the corpus at ../shared/corpus.
"""

import argparse
import collections
import csv
import glob
import os
import random
import shutil
import struct
import subprocess
import sys
import time

PAGE = 8192
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")


ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", PATH=os.environ.get("PATH", "") + ":/sbin:/usr/sbin")


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, **kw)


def must(cmd):
    r = run(cmd)
    if r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(cmd[:3]), r.stderr.decode(errors="replace").strip()[-300:]))
    return r


def corpus(rel):
    return os.path.join(CORPUS, rel)


# ---- FAT32 images ----

def make_fat32(path, mib, sectors_per_cluster):
    if os.path.exists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.truncate(mib << 20)
    must(["mkfs.vfat", "-F", "32", "-s", str(sectors_per_cluster), path])


def reset_next_free_hint(path):
    """Sets FSInfo's next-free hint to cluster 2: the next file written fills
    the first holes, as on a volume whose hint was lost."""
    with open(path, "r+b") as f:
        boot = f.read(512)
        fsinfo = struct.unpack_from("<H", boot, 48)[0]
        f.seek(fsinfo * 512 + 492)
        f.write(struct.pack("<I", 2))


def fill_holes(image, work, rng, count, max_kib):
    """Writes `count` small files of 1..max_kib KiB and deletes every other
    one, leaving holes of one to a few clusters."""
    folder = os.path.join(work, "fill")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    names = []
    for i in range(count):
        name = "F%04d.BIN" % i
        with open(os.path.join(folder, name), "wb") as f:
            f.write(rng.randbytes(rng.randint(1, max_kib) * 1024))
        names.append(name)
    # 50 files per directory: a directory of many entries would itself be
    # a file spread over the holes.
    where = {}
    for start in range(0, len(names), 50):
        sub = "::/D%03d" % (start // 50)
        must(["mmd", "-i", image, sub])
        must(["mcopy", "-i", image] + [os.path.join(folder, n) for n in names[start:start + 50]] + [sub + "/"])
        for n in names[start:start + 50]:
            where[n] = sub + "/" + n
    deleted = [where[n] for n in names[::2]]
    for start in range(0, len(deleted), 100):
        must(["mdel", "-i", image] + deleted[start:start + 100])
    shutil.rmtree(folder)


def fat_put_and_delete(image, files):
    reset_next_free_hint(image)
    for i, f in enumerate(files):
        must(["mcopy", "-i", image, f, "::/DB%d.DAT" % i])
    for i, _ in enumerate(files):
        must(["mdel", "-i", image, "::/DB%d.DAT" % i])


def fat_fine(work, rng, files, spc=8, mib=300):
    image = os.path.join(work, "disk.img")
    make_fat32(image, mib, spc)
    fill_holes(image, work, rng, 500, 24)
    fat_put_and_delete(image, files)
    return image, []


# ---- NTFS ----

def ntfs_quick_formatted(work, rng, files):
    image = os.path.join(work, "disk.img")
    with open(image, "wb") as f:
        f.truncate(64 << 20)
    must(["mkntfs", "-Q", "-F", "-q", image])
    for i, f in enumerate(files):
        must(["ntfscp", "-f", image, f, "/db%d.mdf" % i])
    must(["mkntfs", "-Q", "-F", "-q", image])
    return image, []


# ---- Whole disks ----

def whole_disk(work, rng, files, label, start, wipe):
    """A disk image with a FAT32 partition at sector `start` holding the
    files fine-fragmented and deleted; `wipe` zeroes the partition table."""
    part = os.path.join(work, "part.img")
    make_fat32(part, 300, 8)
    fill_holes(part, work, rng, 300, 24)
    fat_put_and_delete(part, files)
    size = os.path.getsize(part) // 512
    disk = os.path.join(work, "disk.img")
    with open(disk, "wb") as f:
        f.truncate((start + size + 4096) * 512)
    if label == "dos":
        script = "label: dos\nstart=%d, size=%d, type=c\nstart=%d, size=2048, type=7\n" % (start, size, start + size)
    else:
        script = "label: gpt\nstart=%d, size=%d, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n" % (start, size)
    r = run(["sfdisk", "--no-reread", "--no-tell-kernel", "-q", disk], input=script.encode())
    if r.returncode != 0:
        raise RuntimeError("sfdisk: " + r.stderr.decode(errors="replace"))
    with open(part, "rb") as src, open(disk, "r+b") as dst:
        dst.seek(start * 512)
        shutil.copyfileobj(src, dst, 1 << 20)
    os.remove(part)
    if wipe:
        with open(disk, "r+b") as f:
            f.write(bytes(512 * (34 if label == "gpt" else 1)))
            if label == "gpt":
                f.seek(-33 * 512, os.SEEK_END)
                f.write(bytes(33 * 512))
    return disk, ["--whole-disk"]


# ---- Scenarios ----

def small_corpus_files(version, limit_bytes=4 << 20):
    files = sorted(f for f in glob.glob(os.path.join(CORPUS, version, "*.mdf")) if os.path.getsize(f) <= limit_bytes)
    return files


def pick(rng, version, n=1):
    files = small_corpus_files(version)
    return rng.sample(files, n)


SCENARIOS = collections.OrderedDict()


def scenario(name):
    def register(fn):
        SCENARIOS[name] = fn
        return fn
    return register


@scenario("fat32-4k-fine")
def _(work, rng):
    files = pick(rng, "655")
    return files, fat_fine(work, rng, files)


@scenario("fat32-512-cut")
def _(work, rng):
    files = pick(rng, "611")
    return files, fat_fine(work, rng, files, spc=1, mib=40)


@scenario("fat32-two-dbs")
def _(work, rng):
    files = pick(rng, "655", 2)
    return files, fat_fine(work, rng, files)


@scenario("fat32-2000-and-2019")
def _(work, rng):
    files = pick(rng, "539") + pick(rng, "904")
    return files, fat_fine(work, rng, files)


@scenario("fat32-ndf")
def _(work, rng):
    files = [rng.choice(sorted(glob.glob(os.path.join(CORPUS, "ndf-unknown", "*.ndf"))))]
    return files, fat_fine(work, rng, files)


@scenario("ntfs-quick-format")
def _(work, rng):
    files = pick(rng, "661")
    return files, ntfs_quick_formatted(work, rng, files)


@scenario("mbr-63")
def _(work, rng):
    files = pick(rng, "655")
    return files, whole_disk(work, rng, files, "dos", 63, False)


@scenario("mbr-63-wiped")
def _(work, rng):
    files = pick(rng, "655")
    return files, whole_disk(work, rng, files, "dos", 63, True)


@scenario("gpt-wiped")
def _(work, rng):
    files = pick(rng, "706")
    return files, whole_disk(work, rng, files, "gpt", 2048, True)


# ---- Judging ----

def pages_of(path):
    with open(path, "rb") as f:
        data = f.read()
    return [data[i:i + PAGE] for i in range(0, len(data), PAGE)]


def zero(page):
    return page.count(0) == len(page)


PFS_INTERVAL = 8088   # pages one PFS page describes
PFS_TYPE = 11         # the page type byte (header offset 1) of a PFS page
PFS_ALLOCATED = 0x40  # a PFS byte's bit: the page is allocated


def allocated(orig, p):
    """Whether the original's PFS page marks page p allocated; True when
    the PFS page is absent or not one (nothing says the page is free)."""
    at = 1 if p < PFS_INTERVAL else p // PFS_INTERVAL * PFS_INTERVAL
    first = 0 if at == 1 else at
    if at >= len(orig) or orig[at][1] != PFS_TYPE:
        return True
    page = orig[at]
    # Its one record, in slot 0: a 4-byte record header, then one byte a page.
    record = int.from_bytes(page[PAGE - 2:PAGE], "little")
    index = record + 4 + (p - first)
    if record < 96 or index >= PAGE - 2:
        return True
    return bool(page[index] & PFS_ALLOCATED)


def judge_pages(original, recovered):
    orig = pages_of(original)
    out = pages_of(recovered) if recovered else []
    present = exact = wrong = missing = free = 0
    for p, page in enumerate(orig):
        got = out[p] if p < len(out) else None
        if not zero(page):
            present += 1
            if got == page:
                exact += 1
            elif got is None or zero(got):
                if allocated(orig, p):
                    missing += 1
                else:
                    free += 1
            else:
                wrong += 1
        elif got is not None and not zero(got):
            wrong += 1
    return present, exact, wrong, missing, free


def best_output(original, outputs):
    """The recovered file that holds most of the original's pages exactly."""
    best, best_exact = None, -1
    for out in outputs:
        exact = judge_pages(original, out)[1]
        if exact > best_exact:
            best, best_exact = out, exact
    return best


def export_rows(kestrav, db, folder):
    shutil.rmtree(folder, ignore_errors=True)
    run([kestrav, "export", db, "--out", folder, "--format", "csv"])
    rows = collections.Counter()
    for path in glob.glob(os.path.join(folder, "**", "*.csv"), recursive=True):
        table = os.path.relpath(path, folder)
        with open(path, newline="", encoding="utf-8", errors="replace") as f:
            for row in list(csv.reader(f))[1:]:
                rows[(table, tuple(row))] += 1
    return rows


def judge_rows(kestrav, original, recovered, work):
    want = export_rows(kestrav, original, os.path.join(work, "rows-orig"))
    if not recovered:
        return 0, sum(want.values())
    got = export_rows(kestrav, recovered, os.path.join(work, "rows-out"))
    return sum((want & got).values()), sum(want.values())


def timed(cmd):
    start = time.monotonic()
    r = run(cmd)
    return r, time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kestrav", default=os.path.join(ROOT, "build", "kestrav"))
    ap.add_argument("--seeds", type=int, default=3)
    ap.add_argument("--first-seed", type=int, default=1)
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "recovery-suite"))
    ap.add_argument("--scenario", action="append")
    args = ap.parse_args()
    if not os.path.isdir(CORPUS):
        print("the corpus is absent (%s): nothing to measure" % CORPUS)
        return 0
    kestrav = os.path.abspath(args.kestrav)
    names = args.scenario or list(SCENARIOS)
    print("%-20s %4s  %-44s %6s %6s %6s %7s %5s %-9s %13s %15s" %
          ("scenario", "seed", "file", "pages", "exact", "wrong", "missing", "free", "called", "rows", "time"))
    worst = 0
    for name in names:
        for seed in range(args.first_seed, args.first_seed + args.seeds):
            work = os.path.join(args.work, "%s-%d" % (name, seed))
            shutil.rmtree(work, ignore_errors=True)
            os.makedirs(work)
            rng = random.Random("%s/%d" % (name, seed))
            try:
                files, (image, options) = SCENARIOS[name](work, rng)
            except (RuntimeError, OSError, ValueError) as e:
                print("%-20s %4d  could not build: %s" % (name, seed, e))
                continue
            start = time.monotonic()
            subprocess.run(["cat", image], stdout=subprocess.DEVNULL, check=False)
            cat_time = time.monotonic() - start
            store = os.path.join(work, "store")
            out = os.path.join(work, "out")
            os.makedirs(store)
            r, took = timed([kestrav, "recover", image, "--store", os.path.join(store, "allmdf"), "--out", out] + options)
            with open(os.path.join(work, "recover.log"), "wb") as log:
                log.write(r.stdout + r.stderr)
            outputs = sorted(glob.glob(os.path.join(out, "*"))) if os.path.isdir(out) else []
            for original in files:
                recovered = best_output(original, outputs)
                present, exact, wrong, missing, free = judge_pages(original, recovered)
                rows_ok, rows_all = judge_rows(kestrav, original, recovered, work)
                called = "complete" if r.returncode == 0 else "exit %d" % r.returncode
                if r.returncode == 0:
                    worst += wrong + missing
                print("%-20s %4d  %-44s %6d %6d %6d %7d %5d %-9s %6d/%-6d %6.2fs/%5.2fs" %
                      (name, seed, os.path.relpath(original, CORPUS)[:44], present, exact, wrong, missing, free,
                       called, rows_ok, rows_all, took, cat_time))
            sys.stdout.flush()
            os.remove(image)
    print("pages wrong or missing in files called complete: %d" % worst)
    return 0


if __name__ == "__main__":
    sys.exit(main())
