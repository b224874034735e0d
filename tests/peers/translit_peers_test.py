#!/usr/bin/env python3
"""Transliteration against glibc iconv over every BMP code point.

Usage: translit_peers_test.py MODULE_DIR [--list]

Each code point (but the surrogates, the controls and U+FFFE/U+FFFF) is
converted on a line of its own by our UTF-8_TO_eucJP and UTF-8_TO_PCK under
BHV_NONID_TRANSLIT and by glibc's iconv -t EUC-JP//TRANSLIT, SJIS//TRANSLIT
and CP932//TRANSLIT in the C.UTF-8 locale (whose rules are the ones our
table is generated from).  Every line that differs is given a reason; a
difference without one fails the test.  --list prints every difference,
otherwise the counts by reason are printed.  Status 77 when glibc's iconv
or the C.UTF-8 locale is missing.
"""

import ctypes
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import gen_translit  # noqa: E402

SKIP = 77
BHV_NONID_TRANSLIT = 0x4000
BHV_NONID_DISCARD = 0x0800
FAILED = ctypes.c_size_t(-1).value
PAIRS = [("eucJP", "EUC-JP"), ("PCK", "SJIS"), ("PCK", "CP932")]


class Module:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib._icv_open_attr.restype = ctypes.c_void_p
        self.lib._icv_open_attr.argtypes = [ctypes.c_int, ctypes.c_void_p]
        self.lib._icv_iconv.restype = ctypes.c_size_t
        self.lib._icv_iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self.lib._icv_close.argtypes = [ctypes.c_void_p]

    def convert(self, data, flags):
        cd = self.lib._icv_open_attr(flags, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        out = ctypes.create_string_buffer(len(data) * 16 + 64)
        ip = ctypes.c_char_p(ctypes.addressof(inbuf))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(out))
        ol = ctypes.c_size_t(len(out))
        r = self.lib._icv_iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                                ctypes.byref(ol))
        self.lib._icv_iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol))
        self.lib._icv_close(cd)
        if r == FAILED or il.value != 0:
            raise RuntimeError("conversion stopped with %d bytes left" % il.value)
        return out.raw[:len(out) - ol.value]


def glibc(data, code, extra=()):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    p = subprocess.run(["iconv", *extra, "-f", "UTF-8", "-t", code], input=data, env=env,
                       capture_output=True)
    return p.returncode, p.stdout


def code_points():
    for cp in range(0x20, 0x10000):
        if 0x7F <= cp < 0xA0 or 0xD800 <= cp < 0xE000 or cp in (0xFFFE, 0xFFFF):
            continue
        yield cp


def lines(data, n):
    parts = data.split(b"\n")
    if parts and parts[-1] == b"":
        parts.pop()
    if len(parts) != n:
        raise RuntimeError("%d lines for %d code points" % (len(parts), n))
    return parts


def rules(moddir):
    """The locale's alternatives per code point, and the table's own (read
    from the generated file, which the table test keeps in sync)."""
    counts = {k: 0 for k in gen_translit.EXPECTED}
    found, order = {}, []
    seen = set()
    for root in gen_translit.ROOTS:
        gen_translit.read_file(gen_translit.DEFAULT_LOCALES, root, found, order, counts, seen)
    return found, read_table(gen_translit.DEFAULT_OUT)


def read_table(path):
    import re
    text = open(path, encoding="utf-8").read()

    def array(name):
        body = re.search(name + r"\[\d+\] = \{(.*?)\};", text, re.S).group(1)
        return [int(v, 0) for v in re.findall(r"0x[0-9A-Fa-f]+|\d+", body)]
    keys, starts, data = array("kTranslitKeys"), array("kTranslitStart"), array("kTranslitData")
    table = {}
    for n, key in enumerate(keys):
        alts, i = [], starts[n]
        while i < starts[n + 1]:
            alts.append(data[i + 1:i + 1 + data[i]])
            i += 1 + data[i]
        table[key] = alts
    return table


def first_mapping(alts, maps):
    """Index of the first alternative whose characters all map, or None."""
    for i, alt in enumerate(alts):
        if all(maps(c) for c in alt):
            return i
    return None


def reason(cp, ours, theirs, ours_plain, theirs_plain, locale, merged, ours_maps, theirs_maps):
    """Why our line differs from glibc's, or None."""
    if ours_plain != b"" and theirs_plain == b"":
        return "mapped by our table, transliterated by glibc"
    if ours_plain == b"" and theirs_plain != b"":
        return "mapped by glibc, transliterated by ours"
    if 0xFF61 <= cp <= 0xFF9F:
        return "half-width voiced marks: JIS 1-11/1-12 first (nkf), glibc has U+3099/U+309A"
    mine = merged.get(cp, [])
    i = first_mapping(mine, ours_maps)
    if i is not None and mine[i] not in locale.get(cp, []):
        return "a Japanese rule (the twin on the same JIS cell) before the locale's"
    if cp not in locale:
        return None
    j = first_mapping(locale[cp], theirs_maps)
    k = first_mapping(locale[cp], ours_maps)
    if j != k:
        return "the first alternative that maps differs: the tables map different characters"
    return None


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    moddir = sys.argv[1]
    listing = "--list" in sys.argv[2:]
    try:
        rc, _ = glibc(b"A", "EUC-JP//TRANSLIT")
    except FileNotFoundError:
        print("no iconv: skipped")
        return SKIP
    if rc != 0 or subprocess.run(["locale", "-a"], capture_output=True,
                                 text=True).stdout.lower().find("c.utf8") < 0:
        print("no C.UTF-8 locale: skipped")
        return SKIP
    cps = list(code_points())
    text = b"".join(chr(cp).encode() + b"\n" for cp in cps)
    locale, merged = rules(moddir)
    unexplained = 0
    for ours_code, glibc_code in PAIRS:
        mod = Module(os.path.join(moddir, "UTF-8_TO_%s.so" % ours_code))
        ours = lines(mod.convert(text, BHV_NONID_TRANSLIT), len(cps))
        ours_plain = lines(mod.convert(text, BHV_NONID_DISCARD), len(cps))
        _, theirs_bytes = glibc(text, glibc_code + "//TRANSLIT")
        theirs = lines(theirs_bytes, len(cps))
        _, plain_bytes = glibc(text, glibc_code, ["-c"])
        theirs_plain = lines(plain_bytes, len(cps))

        mapped_ours = {cp: ours_plain[i] != b"" for i, cp in enumerate(cps)}
        mapped_theirs = {cp: theirs_plain[i] != b"" for i, cp in enumerate(cps)}

        def ours_maps(c):
            return c < 0x7F or mapped_ours.get(c, False)

        def theirs_maps(c):
            return c < 0x7F or mapped_theirs.get(c, False)

        by_reason = {}
        for i, cp in enumerate(cps):
            if ours[i] == theirs[i]:
                continue
            # The same character under two code points is the tables' own
            # difference (docs/tables.md), not transliteration.
            if ours_plain[i] != b"" and theirs_plain[i] != b"":
                continue
            why = reason(cp, ours[i], theirs[i], ours_plain[i], theirs_plain[i], locale, merged,
                         ours_maps, theirs_maps)
            if why is None:
                why = "UNEXPLAINED"
                unexplained += 1
            by_reason.setdefault(why, []).append(cp)
            if listing:
                print("%s/%s U+%04X ours %s glibc %s: %s" %
                      (ours_code, glibc_code, cp, ours[i].hex(" "), theirs[i].hex(" "), why))
        print("%s against glibc %s//TRANSLIT: %d differences" %
              (ours_code, glibc_code, sum(len(v) for v in by_reason.values())))
        for why, v in sorted(by_reason.items(), key=lambda kv: -len(kv[1])):
            sample = " ".join("U+%04X" % c for c in v[:6])
            print("  %5d  %s (%s%s)" % (len(v), why, sample, " ..." if len(v) > 6 else ""))
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
