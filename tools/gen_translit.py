#!/usr/bin/env python3
"""Generate the transliteration table of the family.

Usage: gen_translit.py [--locales DIR] [-o FILE | --check FILE]

--check regenerates in memory and compares with FILE: status 1 when they
differ, 77 when the locale sources are missing.

The rules come from the system's locale sources (package `locales`), read as
localedef reads the C locale's: translit_neutral, with the files it
includes (circle, CJK compatibility, compatibility decompositions, fonts,
fractions, narrow and wide forms, small forms), then translit_combining
(characters with combining marks, and the marks themselves, which become
nothing).  A line is `<Uxxxx> ALT;ALT...`, each ALT a `<Uyyyy>` or a
quoted string of them; `include "name";""` reads another file there.  A
later definition of a character replaces an earlier one, as in glibc's
compiled C.UTF-8 locale.

Before those go the rules Japanese text wants (JAPANESE below): the
characters that the JIS mappings of the peers put on one cell under two
code points, each to its twin; the half-width voiced marks to the
full-width spacing marks; and after a locale alternative of one
character that has a twin, the twin.  The half-width katakana compose with a
following voiced or semi-voiced mark; the pairs come from Unicode's
canonical composition (Python's unicodedata).

Written: tables/translit.inc, constant data in namespace tov:

    kTranslitKeys    the characters that have rules, ascending
    kTranslitStart   where each one's alternatives begin in kTranslitData
                     (one more entry than keys, the end)
    kTranslitData    per character: its alternatives, each its length and
                     then its code points
    kKanaVoiced      full-width katakana -> with U+3099, 0 when none
    kKanaSemiVoiced  the same with U+309A

Every count is checked; a mismatch aborts, nothing written.
"""

import argparse
import os
import re
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, os.pardir, "tables", "translit.inc"))
DEFAULT_LOCALES = "/usr/share/i18n/locales"
ROOTS = ("translit_neutral", "translit_combining")

# Twins: the same JIS cell under the code points of different mappings
# (JIS X 0208 as glibc's EUC-JP reads it, and code page 932), tried before
# the locale's rules, so that a dash stays one dash.
TWINS = [
    (0x2014, 0x2015),  # EM DASH / HORIZONTAL BAR (1-29)
    (0x2016, 0x2225),  # DOUBLE VERTICAL LINE / PARALLEL TO (1-34)
    (0x2212, 0xFF0D),  # MINUS SIGN / FULLWIDTH HYPHEN-MINUS (1-61)
    (0x301C, 0xFF5E),  # WAVE DASH / FULLWIDTH TILDE (1-33)
    (0x00A2, 0xFFE0),  # CENT SIGN (1-81)
    (0x00A3, 0xFFE1),  # POUND SIGN (1-82)
    (0x00AC, 0xFFE2),  # NOT SIGN (2-44)
    (0x00A6, 0xFFE4),  # BROKEN BAR
    (0x00A5, 0xFFE5),  # YEN SIGN (1-79)
    (0x203E, 0xFFE3),  # OVERLINE / FULLWIDTH MACRON (1-17)
]
JAPANESE = {}
for a, b in TWINS:
    JAPANESE.setdefault(a, []).append([b])
    JAPANESE.setdefault(b, []).append([a])
# Half-width voiced marks alone: the spacing marks of JIS X 0208 (1-11,
# 1-12), as nkf writes them, before the locale's combining ones.
JAPANESE.setdefault(0xFF9E, []).append([0x309B])
JAPANESE.setdefault(0xFF9F, []).append([0x309C])
# The dashes and quotes the locale sends to ASCII: their JIS forms first.
JAPANESE.setdefault(0x2013, []).append([0x2010])  # EN DASH -> HYPHEN (1-30)
JAPANESE.setdefault(0x2212, []).append([0x002D])  # MINUS SIGN, last resort
JAPANESE.setdefault(0x00B7, []).append([0x30FB])  # MIDDLE DOT -> KATAKANA MIDDLE DOT
JAPANESE.setdefault(0x201A, []).append([0x2019])  # SINGLE LOW-9 QUOTATION MARK
JAPANESE.setdefault(0x201E, []).append([0x201D])  # DOUBLE LOW-9 QUOTATION MARK

EXPECTED = {
    "files read": 10,
    "locale rules": 6251,
    "locale rules replaced by a later one": 23,
    "Japanese rules": 27,
    "twins after a locale alternative": 15,
    "characters with rules": 6231,
    "alternatives": 6348,
    "data entries": 13999,
    "voiced compositions": 26,
    "semi-voiced compositions": 5,
}

TOKEN = re.compile(r'"((?:<U[0-9A-Fa-f]+>)*)"|<U([0-9A-Fa-f]+)>')
CODE = re.compile(r"<U([0-9A-Fa-f]+)>")


def fail(msg):
    sys.stderr.write("gen_translit.py: " + msg + "\n")
    sys.exit(1)


def parse_alternatives(text, where):
    alts = []
    for part in text.split(";"):
        part = part.strip()
        m = TOKEN.fullmatch(part)
        if m is None:
            fail("%s: cannot read alternative %r" % (where, part))
        if m.group(2) is not None:
            alts.append([int(m.group(2), 16)])
        else:
            alts.append([int(c, 16) for c in CODE.findall(m.group(1))])
    return alts


def read_file(locales, name, rules, order, counts, seen_files):
    path = os.path.join(locales, name)
    if name in seen_files:
        return
    seen_files.add(name)
    counts["files read"] += 1
    inside = False
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.split("%", 1)[0].strip()
            if not line:
                continue
            if line == "translit_start":
                inside = True
                continue
            if line == "translit_end":
                inside = False
                continue
            if not inside:
                continue
            if line.startswith("include"):
                m = re.fullmatch(r'include\s+"([^"]+)"\s*;\s*""', line)
                if m is None:
                    fail("%s:%d: cannot read %r" % (name, lineno, line))
                read_file(locales, m.group(1), rules, order, counts, seen_files)
                continue
            m = re.fullmatch(r"<U([0-9A-Fa-f]+)>\s+(.*)", line)
            if m is None:
                fail("%s:%d: cannot read %r" % (name, lineno, line))
            key = int(m.group(1), 16)
            alts = parse_alternatives(m.group(2), "%s:%d" % (name, lineno))
            counts["locale rules"] += 1
            if key in rules:
                counts["locale rules replaced by a later one"] += 1
            else:
                order.append(key)
            rules[key] = alts


def compositions(mark):
    table = {}
    for base in range(0x30A1, 0x3100):
        s = unicodedata.normalize("NFC", chr(base) + chr(mark))
        if len(s) == 1:
            table[base] = ord(s)
    return table


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--locales", default=DEFAULT_LOCALES)
    ap.add_argument("-o", "--output", default=DEFAULT_OUT)
    ap.add_argument("--check", metavar="FILE")
    args = ap.parse_args()
    if args.check and not all(os.path.exists(os.path.join(args.locales, r)) for r in ROOTS):
        print("no locale sources in %s: skipped" % args.locales)
        sys.exit(77)

    counts = {k: 0 for k in EXPECTED}
    rules, order = {}, []
    seen_files = set()
    for root in ROOTS:
        read_file(args.locales, root, rules, order, counts, seen_files)

    merged = {}
    for key, alts in JAPANESE.items():
        counts["Japanese rules"] += len(alts)
        merged[key] = [list(a) for a in alts]
    for key in order:
        mine = merged.setdefault(key, [])
        for alt in rules[key]:
            if alt not in mine:
                mine.append(alt)
            # A single character with a twin: the twin next (U+FE31 to
            # U+2014, then U+2015), one level deep.
            for twin in JAPANESE.get(alt[0], []) if len(alt) == 1 else []:
                if twin not in mine and twin != [key]:
                    counts["twins after a locale alternative"] += 1
                    mine.append(twin)
    keys = sorted(merged)
    counts["characters with rules"] = len(keys)

    starts, data = [], []
    for key in keys:
        starts.append(len(data))
        for alt in merged[key]:
            counts["alternatives"] += 1
            data.append(len(alt))
            data.extend(alt)
    starts.append(len(data))
    counts["data entries"] = len(data)

    voiced = compositions(0x3099)
    semi = compositions(0x309A)
    counts["voiced compositions"] = len(voiced)
    counts["semi-voiced compositions"] = len(semi)

    bad = [(k, counts[k], v) for k, v in EXPECTED.items() if counts[k] != v]
    if bad:
        for k, got, want in bad:
            sys.stderr.write("gen_translit.py: %s: %d, expected %d\n" % (k, got, want))
        sys.exit(1)
    if max(max(keys), max(data)) > 0x10FFFF:
        fail("a code point out of range")

    def rows(values, fmt, per=12):
        out = []
        for i in range(0, len(values), per):
            out.append("    " + ", ".join(fmt % v for v in values[i:i + per]) + ",")
        return "\n".join(out)

    lo = 0x30A1
    span = 0x3100 - lo
    lines = [
        "// Generated by tools/gen_translit.py from the locale sources %s and"
        % " and ".join(ROOTS),
        "// Python's unicodedata; do not edit.",
        "#pragma once",
        "#include <cstdint>",
        "",
        "namespace tov {",
        "",
        "inline constexpr std::uint32_t kTranslitCount = %d;" % len(keys),
        "inline constexpr std::uint32_t kTranslitKeys[%d] = {" % len(keys),
        rows(keys, "0x%04X"),
        "};",
        "inline constexpr std::uint16_t kTranslitStart[%d] = {" % len(starts),
        rows(starts, "%d"),
        "};",
        "// Per character: its alternatives, each its length, then its code points.",
        "inline constexpr std::uint32_t kTranslitData[%d] = {" % len(data),
        rows(data, "0x%04X"),
        "};",
        "",
        "// Full-width katakana U+%04X + i composed with U+3099 / U+309A, 0 when none." % lo,
        "inline constexpr std::uint32_t kKanaFirst = 0x%04X;" % lo,
        "inline constexpr std::uint16_t kKanaVoiced[%d] = {" % span,
        rows([voiced.get(lo + i, 0) for i in range(span)], "0x%04X"),
        "};",
        "inline constexpr std::uint16_t kKanaSemiVoiced[%d] = {" % span,
        rows([semi.get(lo + i, 0) for i in range(span)], "0x%04X"),
        "};",
        "",
        "} // namespace tov",
        "",
    ]
    if len(data) >= 1 << 16:
        fail("kTranslitStart needs wider entries")
    text = "\n".join(lines)
    if args.check:
        with open(args.check, encoding="utf-8") as f:
            if f.read() != text:
                fail("%s differs from what the sources give; run %s" % (args.check, sys.argv[0]))
        return
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
