#!/usr/bin/env python3
"""Mutant sweep: change one page of a database file, browse the copy with
`kestrav tables` and `kestrav export`, and say per mutant whether what came
out changed with exit 0 and nothing said.

Usage: fuzz/mutant_sweep.py KESTRAV DB [DB ...] [--per-file N] [--seed S]
                            [--kinds zero,flip,slots,slot0,pageid,swap]

Mutations (one page each, chosen at random among the pages of the kind):
  zero    the page set to zero bytes
  flip    eight bits flipped in the page's record area
  slots   m_slotCnt set to 65535
  slot0   slot 0 pointed into the slot array
  pageid  the header's page number changed
  swap    the page swapped with another page of the same type

Each line: kind, page, verdict. Verdicts:
  same     output unchanged, exit 0, nothing said
  said     exit status other than 0, or lines on standard error
  SILENT   output changed, exit 0, nothing said
  blind    SILENT, but a change no check can see: bits flipped in a page
           without a checksum (torn-page bits or no protection), whose
           structure stays sound
The exit status is 1 when a mutant other than `blind` is SILENT.
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

PAGE = 8192


def run(kestrav, args, cwd):
    p = subprocess.run([kestrav] + args, cwd=cwd, capture_output=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def digest_dir(path):
    h = hashlib.sha256()
    for root, _, files in sorted(os.walk(path)):
        for f in sorted(files):
            h.update(f.encode())
            with open(os.path.join(root, f), "rb") as fh:
                h.update(fh.read())
    return h.hexdigest()


def browse(kestrav, db, work):
    """(exit statuses, stderr, digest of stdout and exported files)."""
    out = os.path.join(work, "export")
    shutil.rmtree(out, ignore_errors=True)
    t = run(kestrav, ["tables", db], work)
    e = run(kestrav, ["export", db, "--out", out], work)
    h = hashlib.sha256(t[1])
    if os.path.isdir(out):
        h.update(digest_dir(out).encode())
    return (t[0], e[0]), t[2] + e[2], h.hexdigest()


def pages_of(data):
    n = len(data) // PAGE
    return [data[i * PAGE:(i + 1) * PAGE] for i in range(n)]


def mutate(data, kind, rng):
    """(new bytes, page, blind) or None when the file has no page of the kind."""
    pages = pages_of(data)
    buf = bytearray(data)
    used = [i for i, p in enumerate(pages) if any(p[:96])]
    datapages = [i for i in used if pages[i][1] == 1 and int.from_bytes(pages[i][22:24], "little") > 0]
    if kind == "zero":
        i = rng.choice(used)
        buf[i * PAGE:(i + 1) * PAGE] = bytes(PAGE)
        return bytes(buf), i, False
    if kind == "flip":
        if not datapages:
            return None
        i = rng.choice(datapages)
        p = pages[i]
        free = int.from_bytes(p[30:32], "little")
        hi = free if 96 < free < PAGE else PAGE - 512
        for _ in range(8):
            buf[i * PAGE + rng.randrange(96, hi)] ^= 1 << rng.randrange(8)
        # Without a checksum nothing sees a change of record bytes (torn-page
        # bits cover only the last byte of each sector, which we may hit).
        blind = (p[5] & 0x0F) != 2
        return bytes(buf), i, blind
    if kind == "slots":
        if not datapages:
            return None
        i = rng.choice(datapages)
        buf[i * PAGE + 22:i * PAGE + 24] = (65535).to_bytes(2, "little")
        return bytes(buf), i, False
    if kind == "slot0":
        if not datapages:
            return None
        i = rng.choice(datapages)
        slots = int.from_bytes(pages[i][22:24], "little")
        buf[i * PAGE + 8190:i * PAGE + 8192] = (PAGE - 2 * slots).to_bytes(2, "little")
        return bytes(buf), i, False
    if kind == "pageid":
        i = rng.choice(used)
        n = int.from_bytes(pages[i][32:36], "little")
        buf[i * PAGE + 32:i * PAGE + 36] = ((n + 1 + rng.randrange(5)) & 0xFFFFFFFF).to_bytes(4, "little")
        return bytes(buf), i, False
    if kind == "swap":
        i = rng.choice(datapages or used)
        same = [j for j in used if j != i and pages[j][1] == pages[i][1]]
        if not same:
            return None
        j = rng.choice(same)
        buf[i * PAGE:(i + 1) * PAGE], buf[j * PAGE:(j + 1) * PAGE] = pages[j], pages[i]
        return bytes(buf), i, False
    raise ValueError(kind)


def main(argv):
    args, opts = [], {"--per-file": "24", "--seed": "1", "--kinds": "zero,flip,slots,slot0,pageid,swap"}
    it = iter(argv)
    for a in it:
        if a in opts:
            opts[a] = next(it)
        else:
            args.append(a)
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    kestrav = os.path.abspath(args[0])
    kinds = opts["--kinds"].split(",")
    per_file = int(opts["--per-file"])
    rng = random.Random(int(opts["--seed"]))
    silent = blind = said = same = 0
    with tempfile.TemporaryDirectory() as work:
        for db in args[1:]:
            with open(db, "rb") as fh:
                data = fh.read()
            base = os.path.join(work, "base.mdf")
            with open(base, "wb") as fh:
                fh.write(data)
            ref_status, ref_err, ref = browse(kestrav, base, work)
            print(f"== {db}: exit {ref_status}, {len(ref_err)} bytes said unchanged")
            for m in range(per_file):
                kind = kinds[m % len(kinds)]
                got = mutate(data, kind, rng)
                if got is None:
                    continue
                mutated, page, can_hide = got
                path = os.path.join(work, "mutant.mdf")
                with open(path, "wb") as fh:
                    fh.write(mutated)
                status, err, dig = browse(kestrav, path, work)
                if status != (0, 0) and status != ref_status or (err and err != ref_err):
                    verdict = "said"
                    said += 1
                elif dig == ref:
                    verdict = "same"
                    same += 1
                elif can_hide:
                    verdict = "blind"
                    blind += 1
                else:
                    verdict = "SILENT"
                    silent += 1
                print(f"{kind:7} page {page:6}  exit {status}  {verdict}")
    print(f"== said {said}, same {same}, blind {blind}, SILENT {silent}")
    return 1 if silent else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
