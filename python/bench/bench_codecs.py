#!/usr/bin/env python3
"""icv.decode and icv.encode against Python's own codecs, every code both
ways, on Japanese text: the Japanese manual pages (/usr/share/man/ja, from
manpages-ja) when present, else the repository's samples repeated.

    python3 python/bench/bench_codecs.py [--mb 10] [--repeat 3] [--routes] [--threads N]

--mb 1000 takes a gigabyte (the text repeated); --routes also times
decoding through UTF-8 and encoding from UTF-8 bytes, the routes not
taken; --threads sets icv.THREADS (1: every call on one thread).  Prints a table of MB/s (of the Japanese side) and the ratio to
Python's codec.  Not a test: the numbers depend on the machine.
"""

import argparse
import glob
import gzip
import os
import sys
import time

import icv

PEERS = {"eucJP": "euc_jp", "PCK": "shift_jis", "ISO-2022-JP": "iso2022_jp", "CP932": "cp932"}
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def corpus(mb):
    texts = []
    for path in sorted(glob.glob("/usr/share/man/ja/**/*.gz", recursive=True)):
        try:
            with gzip.open(path) as f:
                texts.append(f.read().decode("utf-8"))
        except (OSError, UnicodeDecodeError):
            continue
    source = "man pages in /usr/share/man/ja"
    if not texts:
        with open(os.path.join(REPO, "samples", "sample-ja.utf8"), encoding="utf-8") as f:
            texts = [f.read()]
        source = "samples/sample-ja.utf8 repeated"
    text = "".join(texts)
    # Lines every code takes and every peer reads back as they are, so that
    # all convert the same text (the peers map U+00A5 and a few others
    # otherwise).
    codes = [c for c in icv.codes() if c in PEERS or c.startswith("wchar_t")]
    keep = []
    for line in text.splitlines(keepends=True):
        try:
            for c in codes:
                b = icv.encode(line, c)
                if c in PEERS and (b.decode(PEERS[c]) != line or line.encode(PEERS[c]) != b):
                    break
            else:
                keep.append(line)
        except (UnicodeEncodeError, UnicodeDecodeError):
            continue
    text = "".join(keep)
    want = mb * 1000 * 1000
    size = len(text.encode("utf-8"))
    if size < want:
        text = text * (want // size + 1)
    # Cut at a line end near the size asked for (in UTF-8 bytes).
    cut = int(len(text) * want / len(text.encode("utf-8")))
    cut = text.rfind("\n", 0, cut) + 1 or cut
    return text[:cut], source, codes


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=int, default=10)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--routes", action="store_true")
    ap.add_argument("--threads", type=int, default=icv.THREADS)
    args = ap.parse_args()
    icv.THREADS = args.threads
    text, source, codes = corpus(args.mb)
    print(f"text: {len(text.encode('utf-8')) / 1e6:.1f} MB of UTF-8, {len(text)} characters, "
          f"from {source}; best of {args.repeat}; {icv.THREADS} threads; "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"{'code':15} {'way':7} {'icv MB/s':>9} {'Python MB/s':>11} {'ratio':>6}")
    for code in codes:
        data = icv.encode(text, code)
        mb = len(data) / 1e6
        peer = PEERS.get(code)
        if peer is not None:
            assert data.decode(peer) == text and text.encode(peer) == data, code
        rows = [("decode", lambda: icv.decode(data, code),
                 (lambda: data.decode(peer)) if peer else None),
                ("encode", lambda: icv.encode(text, code),
                 (lambda: text.encode(peer)) if peer else None)]
        if args.routes:
            def via8():
                icv.DECODE_VIA = "UTF-8"
                try:
                    icv.decode(data, code)
                finally:
                    icv.DECODE_VIA = "UTF-32LE"
            rows.append(("dec8", via8, None))
            rows.append(("enc8", lambda: icv.convert(text.encode("utf-8"), "UTF-8", code), None))
        for way, ours, theirs in rows:
            t = best(ours, args.repeat)
            line = f"{code:15} {way:7} {mb / t:9.0f}"
            if theirs is not None:
                p = best(theirs, args.repeat)
                line += f" {mb / p:11.0f} {p / t:6.1f}"
            print(line)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
