#!/usr/bin/env python3
"""Accuracy of icv_host_guess beside nkf's, on the Japanese text of the machine.

Usage: guess_accuracy.py [--lib PATH] [--jobs N] [--limit N] [--show N]

Texts: every Japanese manual page (/usr/share/man/ja, manpages-ja) and every
.po/.mo catalogue under a path with "ja" in it whose translations hold kana
or kanji (the msgstr texts, decoded by the catalogue's own charset).  Each
text is written in every candidate code (Python's codecs; characters a code
lacks are left out) at three lengths: the whole text, its first line with
Japanese in it, and 20 characters of that line.  Each sample is guessed by
libicvhost (through ctypes) and by nkf --guess (nkf -g with
the byte order of UTF-16 and UTF-32).

An answer is right when it names the code written, or a code that reads
the same bytes as the same text: ASCII for bytes that are all ASCII, PCK for
code page 932 bytes outside its vendor rows (the Shift_JIS codec writes
none).  A sample written with a byte-order mark wants the mark found too.

Prints a table per code and length, then every sample that nkf gets right
and icv does not (there should be none); exits 1 when there is one.
"""

import argparse
import concurrent.futures
import ctypes
import gzip
import os
import re
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Name, Python codec, whether a mark leads.
CODES = [
    ("UTF-8", "utf-8", False),
    ("UTF-8", "utf-8-sig", True),
    ("UTF-16LE", "utf-16-le", False),
    ("UTF-16BE", "utf-16-be", False),
    ("UTF-16LE", "utf-16", True),  # the codec's mark and order are this machine's
    ("UTF-32LE", "utf-32-le", False),
    ("UTF-32BE", "utf-32-be", False),
    ("UTF-32LE", "utf-32", True),
    ("eucJP", "euc_jp", False),
    ("PCK", "shift_jis", False),
    ("CP932", "cp932", False),
    ("ISO-2022-JP", "iso2022_jp", False),
]

JAPANESE = re.compile("[\u3041-\u30ff\u4e00-\u9fff]")
NKF_NAMES = {
    "ASCII": "ASCII", "UTF-8": "UTF-8", "EUC-JP": "eucJP", "CP51932": "eucJP",
    "eucJP-ms": "eucJP", "EUCJP-MS": "eucJP", "Shift_JIS": "PCK", "CP932": "CP932",
    "ISO-2022-JP": "ISO-2022-JP", "UTF-16": "UTF-16BE", "UTF-16BE": "UTF-16BE",
    "UTF-16LE": "UTF-16LE", "UTF-32": "UTF-32BE", "UTF-32BE": "UTF-32BE", "UTF-32LE": "UTF-32LE",
}


class Guess(ctypes.Structure):
    _fields_ = [("code", ctypes.c_char_p), ("also", ctypes.c_char_p), ("bom", ctypes.c_size_t),
                ("line_ends", ctypes.c_int), ("line_end_name", ctypes.c_char_p)]


def mo_texts(data):
    """The translations of a .mo catalogue, decoded by its charset."""
    magic = struct.unpack("<I", data[:4])[0]
    end = "<" if magic == 0x950412DE else ">"
    _, n, _, trans = struct.unpack(end + "4I", data[4:20])
    strs = []
    for i in range(n):
        length, off = struct.unpack(end + "2I", data[trans + 8 * i:trans + 8 * i + 8])
        strs.append(data[off:off + length])
    charset = "utf-8"
    if strs:
        m = re.search(rb"charset=([-\w]+)", strs[0])
        if m:
            charset = m.group(1).decode()
    try:
        return "\n".join(s.decode(charset, "replace").replace("\0", "\n") for s in strs[1:])
    except LookupError:
        return ""


def po_text(data):
    m = re.search(rb"charset=([-\w]+)", data)
    charset = m.group(1).decode() if m else "utf-8"
    try:
        text = data.decode(charset, "replace")
    except LookupError:
        return ""
    return "\n".join(re.findall(r'^msgstr(?:\[\d\])? "(.*)"$', text, re.M))


def corpus():
    texts = []
    for dirpath, _, names in sorted(os.walk("/usr/share/man/ja")):
        for name in sorted(names):
            path = os.path.join(dirpath, name)
            opener = gzip.open if name.endswith(".gz") else open
            with opener(path, "rb") as f:
                texts.append((path, f.read().decode("utf-8", "replace")))
    found = subprocess.run(
        ["find", "/", "-xdev", "(", "-name", "*.po", "-o", "-name", "*.mo", ")", "-path", "*ja*"],
        capture_output=True, text=True).stdout.split()
    for path in sorted(found):
        if path.startswith(("/proc", "/tmp", "/work")):
            continue
        with open(path, "rb") as f:
            data = f.read()
        text = mo_texts(data) if path.endswith(".mo") else po_text(data)
        if JAPANESE.search(text):
            texts.append((path, text))
    return texts


def lengths(text):
    line = next((l for l in text.splitlines() if JAPANESE.search(l)), "")
    at = JAPANESE.search(line).start() if line else 0
    return [("file", text), ("line", line + "\n"), ("20 chars", line[at:at + 20])]


def vendor_bytes(b):
    """Whether CP932 bytes use its vendor rows (lead bytes 0x87, 0xED, 0xEE, 0xFA-0xFC)."""
    i = 0
    while i < len(b):
        c = b[i]
        if 0x81 <= c <= 0x9F or 0xE0 <= c <= 0xFC:
            if c in (0x87, 0xED, 0xEE) or c >= 0xFA:
                return True
            i += 2
        else:
            i += 1
    return False


def acceptable(name, codec, data):
    ok = {name}
    if codec in ("utf-8", "euc_jp", "shift_jis", "cp932", "iso2022_jp") and all(c < 0x80 for c in data) \
            and b"\x1b" not in data:
        ok.add("ASCII")
    if codec == "cp932" and not vendor_bytes(data):
        ok.add("PCK")
    return ok


def nkf_name(data):
    # --guess is -g with the byte order of UTF-16 and UTF-32 and the line ends.
    out = subprocess.run(["nkf", "--guess"], input=data, capture_output=True).stdout.decode().strip()
    out = out.split(" (")[0].replace(" ", "")
    return NKF_NAMES.get(out, out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--lib", default=os.path.join(HERE, "..", "build", "lib", "libicvhost.so"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--limit", type=int, default=0, help="use only the first N texts")
    ap.add_argument("--show", type=int, default=20, help="list at most N misses of each kind")
    args = ap.parse_args()

    lib = ctypes.CDLL(args.lib)
    lib.icv_host_guess.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int,
                                   ctypes.POINTER(Guess)]

    texts = corpus()
    if args.limit:
        texts = texts[:args.limit]
    samples = []  # (label, length, path, bytes, acceptable, wants mark)
    for path, text in texts:
        for length, piece in lengths(text):
            if not piece.strip():
                continue
            for name, codec, marked in CODES:
                data = piece.encode(codec, "ignore")
                label = name + (" (BOM)" if marked else "")
                samples.append((label, length, path, data, acceptable(name, codec, data), marked))

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        nkf = list(pool.map(lambda s: nkf_name(s[3]), samples))

    table = {}
    misses, weak = [], 0
    for (label, length, path, data, ok, marked), theirs in zip(samples, nkf):
        g = Guess()
        lib.icv_host_guess(data, len(data), 0, ctypes.byref(g))
        ours = (g.code or b"").decode()
        ours_right = ours in ok and (g.bom > 0) == marked
        nkf_right = theirs in ok
        row = table.setdefault((label, length), [0, 0, 0, 0])
        row[0] += 1
        row[1] += ours_right
        row[2] += nkf_right
        row[3] += g.also is not None and ours_right
        if nkf_right and not ours_right:
            misses.append((label, length, path, ours, (g.also or b"").decode(), theirs))

    print(f"{len(texts)} texts, {len(samples)} samples")
    print(f"{'code':<18} {'length':<9} {'samples':>7} {'icv right':>10} {'nkf right':>10} {'icv weak':>9}")
    for (label, length), (n, ours, theirs, w) in table.items():
        print(f"{label:<18} {length:<9} {n:>7} {100.0 * ours / n:>9.1f}% {100.0 * theirs / n:>9.1f}% {w:>9}")
    total = sum(r[0] for r in table.values())
    print(f"{'all':<18} {'':<9} {total:>7} {100.0 * sum(r[1] for r in table.values()) / total:>9.1f}% "
          f"{100.0 * sum(r[2] for r in table.values()) / total:>9.1f}% "
          f"{sum(r[3] for r in table.values()):>9}")
    print(f"\nright by nkf, not by icv: {len(misses)}")
    for m in misses[:args.show]:
        print("  %s, %s, %s: icv %s%s, nkf %s" % (m[0], m[1], m[2], m[3] or "none",
                                                  f" (weak: {m[4]})" if m[4] else "", m[5]))
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
