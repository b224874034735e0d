#!/usr/bin/env python3
"""Generate the Unicode-to-EUC16 mapping table of the UTF-32LE -> eucJP module.

Usage: gen_ucs2_to_euc16.py [--charmap PATH] [-o OUTPUT]

The JIS X 0208 and JIS X 0212 parts of the table follow the Unicode
Consortium's JIS0208.TXT and JIS0212.TXT.  Those files are not shipped on
Debian, so both are rebuilt from the glibc charmap EUC-JP (package
`locales`), which carries the same two character sets:

    <UXXXX> /xHH/xHH          JIS X 0208, bytes 0xA1-0xFE   (6,879 lines)
    <UXXXX> /x8f/xHH/xHH      JIS X 0212                    (6,067 lines)

The charmap departs from the published tables in exactly two cells, and both
are undone here (UNDO_0208, UNDO_0212):

    JIS X 0208 0x2140  charmap U+FF3C, JIS0208.TXT U+005C REVERSE SOLIDUS
    JIS X 0212 0x2237  charmap U+FF5E, JIS0212.TXT U+007E TILDE

That these are the only ones is checked every run, not assumed: the rebuilt
sets must be one-to-one, hold 6,879 and 6,067 characters in the published
rows, and match CPython's own euc_jp codec (CJKCodecs, built from the same
Unicode Consortium files) cell for cell.  That codec agrees with JIS0212.TXT
at 0x2237 (U+007E) and, like glibc, puts 0x2140 under U+FF3C; the only
remaining witness for U+005C at 0x2140 is JIS0208.TXT itself.  Neither undo
changes the generated table: 0x2140 is entered under U+FF3C anyway, and
U+FF5E already has 0xA237 from the compatibility additions before JIS X 0212
is applied.

The table is the union of eight sources applied in order, a code point
keeping the code of the first source that names it.  Every count below is
verified; any mismatch aborts with a non-zero exit status.
"""

import argparse
import codecs
import gzip
import os
import re
import sys

DEFAULT_CHARMAP = "/usr/share/i18n/charmaps/EUC-JP.gz"
DEFAULT_OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              os.pardir, "tables", "ucs2_to_euc16.inc")
NONE = 0xFFFF
PREFIX = "_tov_tbl_ucs2_to_euc16"

# Charmap cell -> (code point in the charmap, code point of the published table).
UNDO_0208 = {0x2140: (0xFF3C, 0x005C)}
UNDO_0212 = {0x2237: (0xFF5E, 0x007E)}

ROWS_0208 = set(range(1, 9)) | set(range(16, 85))
ROWS_0212 = {2, 6, 7, 9, 10, 11} | set(range(16, 78))

ADDITIONS = [
    (0x00A5, 0x005C),  # YEN SIGN           = REVERSE SOLIDUS
    (0x203E, 0x007E),  # OVERLINE           = TILDE
    (0x2225, 0xA1C2),  # PARALLEL TO        = DOUBLE VERTICAL LINE
    (0xFF0D, 0xA1DD),  # FULLWIDTH HYPHEN-MINUS = MINUS SIGN
    (0xFFE0, 0xA1F1),  # FULLWIDTH CENT SIGN    = CENT SIGN
    (0xFFE1, 0xA1F2),  # FULLWIDTH POUND SIGN   = POUND SIGN
    (0xFFE2, 0xA2CC),  # FULLWIDTH NOT SIGN     = NOT SIGN
    (0xFFE4, 0xA243),  # FULLWIDTH BROKEN BAR   = BROKEN BAR (JIS X 0212)
    (0xFF5E, 0xA237),  # FULLWIDTH TILDE: JIS X 0212 TILDE, whose U+007E is ASCII
]

# NEC special characters of JIS X 0208 row 13 (CP932 0x8740-0x879C) that no
# earlier source maps: first EUC16 code of a run, then its code points.
NEC_ROW13 = [
    (0xADA1, list(range(0x2460, 0x2474))),  # CIRCLED DIGIT ONE .. NUMBER TWENTY
    (0xADB5, list(range(0x2160, 0x216A))),  # ROMAN NUMERAL ONE .. TEN
    (0xADC0, [0x3349, 0x3314, 0x3322, 0x334D, 0x3318, 0x3327, 0x3303, 0x3336,
              0x3351, 0x3357, 0x330D, 0x3326, 0x3323, 0x332B, 0x334A, 0x333B,
              0x339C, 0x339D, 0x339E, 0x338E, 0x338F, 0x33C4, 0x33A1]),
    (0xADDF, [0x337B, 0x301D, 0x301F]),
    (0xADE3, [0x33CD, 0x2121, 0x32A4, 0x32A5, 0x32A6, 0x32A7, 0x32A8, 0x3231,
              0x3232, 0x3239, 0x337E, 0x337D, 0x337C]),
    (0xADF3, [0x222E, 0x2211]),
    (0xADF8, [0x221F, 0x22BF]),
]

# IBM extension characters placed in JIS X 0212 rows 83-84 (the eucJP-ms
# placement); the kanji run is the 81 that neither JIS set holds, in CP932
# order 0xFA5C-0xFC4B.
IBM_EXT = [
    (0xF373, list(range(0x2170, 0x217A))),  # SMALL ROMAN NUMERAL ONE .. TEN
    (0xF429, [0xFF07]),                     # FULLWIDTH APOSTROPHE
    (0xF42A, [0xFF02]),                     # FULLWIDTH QUOTATION MARK
    (0xF42E, [0x70BB, 0x4EFC, 0x50F4, 0x51EC, 0x5307, 0x5324, 0xFA0E, 0x548A,
              0x5759, 0xFA0F, 0xFA10, 0x589E, 0x5BEC, 0x5CF5, 0x5D53, 0xFA11,
              0x5FB7, 0x6085, 0x6120, 0x654E, 0x663B, 0x6665, 0xFA12, 0xF929,
              0x6801, 0xFA13, 0xFA14, 0x6A6B, 0x6AE2, 0x6DF8, 0x6DF2, 0x7028,
              0xFA15, 0xFA16, 0x7501, 0x7682, 0x769E, 0xFA17, 0x7930, 0xFA18,
              0xFA19, 0xFA1A, 0xFA1B, 0x7AE7, 0xFA1C, 0xFA1D, 0x7DA0, 0x7DD6,
              0xFA1E, 0x8362, 0xFA1F, 0x85B0, 0xFA20, 0xFA21, 0x8807, 0xFA22,
              0x8B7F, 0x8CF4, 0x8D76, 0xFA23, 0xFA24, 0xFA25, 0x90DE, 0xFA26,
              0x9115, 0xFA27, 0xFA28, 0x9592, 0xF9DC, 0xFA29, 0x973B, 0x974D,
              0x9751, 0xFA2A, 0xFA2B, 0xFA2C, 0x999E, 0x9AD9, 0x9B72, 0xFA2D,
              0x9ED1]),
]

EXPECTED_PER_SOURCE = {
    "ASCII": 128, "compatibility additions": 9, "JIS X 0201 katakana": 63,
    "JIS X 0208": 6879, "JIS X 0212": 6066, "NEC row 13": 73,
    "IBM extension area": 93, "user-defined area": 1880,
}
EXPECTED_TOTAL = 15191
EXPECTED_PER_CODESET = {0: 130, 2: 63, 1: 7897, 3: 7101}
BLOCKS = (set(range(0x00, 0x05)) | set(range(0x1E, 0x28)) | {0x29}
          | set(range(0x30, 0xA0)) | set(range(0xE0, 0xE8))
          | {0xF9, 0xFA, 0xFE, 0xFF})
EMPTY_BLOCKS = {0x1E, 0x1F, 0x27, 0x29, 0x31, 0xFE} | set(range(0x34, 0x4E))
# Codes reached from two code points: the first eight additions.
SHARED_CODES = {code for _, code in ADDITIONS[:8]}


class TableError(Exception):
    pass


def check(cond, msg):
    if not cond:
        raise TableError(msg)


def read_charmap(path):
    """Return (code_set_name, {EUC bytes: code point}) of a glibc charmap."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:2] == b"\x1f\x8b":
        raw = gzip.decompress(raw)
    name = None
    entries = {}
    in_map = False
    line_re = re.compile(r"<U([0-9A-Fa-f]{4,8})>\s+((?:/x[0-9A-Fa-f]{2})+)(?:\s|$)")
    for lineno, line in enumerate(raw.decode("ascii").splitlines(), 1):
        if line.startswith("<code_set_name>"):
            name = line.split()[1]
        if line.startswith("%"):
            continue
        if line.strip() == "CHARMAP":
            in_map = True
            continue
        if line.strip() == "END CHARMAP":
            in_map = False
            continue
        if not in_map or not line.strip():
            continue
        m = line_re.match(line)
        check(m is not None, f"{path}:{lineno}: unsupported charmap line: {line!r}")
        seq = bytes(int(h, 16) for h in m.group(2).split("/x")[1:])
        check(seq not in entries, f"{path}:{lineno}: byte sequence given twice")
        entries[seq] = int(m.group(1), 16)
    check(name is not None, f"{path}: no <code_set_name>")
    check(entries, f"{path}: no CHARMAP entries")
    return name, entries


def jis_set(entries, prefix, undo, rows, expected, label):
    """Rebuild one published JIS table {JIS code: code point} from the charmap."""
    table = {}
    for seq, cp in entries.items():
        body = seq[len(prefix):]
        if not seq.startswith(prefix) or len(body) != 2:
            continue
        if prefix == b"" and seq[0] in (0x8E, 0x8F):  # SS2, SS3
            continue
        check(all(0xA1 <= b <= 0xFE for b in body),
              f"{label}: bytes {seq.hex()} outside 0xA1-0xFE")
        table[(body[0] - 0x80) << 8 | (body[1] - 0x80)] = cp
    for jis, (charmap_cp, published_cp) in undo.items():
        check(table.get(jis) == charmap_cp,
              f"{label} 0x{jis:04X}: charmap gives "
              f"{'nothing' if jis not in table else f'U+{table[jis]:04X}'}, "
              f"expected U+{charmap_cp:04X}; review the undone deviations")
        table[jis] = published_cp
    check(len(table) == expected,
          f"{label}: {len(table)} characters in the charmap, expected {expected}")
    check(len(set(table.values())) == len(table),
          f"{label}: a code point is given for two cells")
    bad_rows = sorted({(jis >> 8) - 0x20 for jis in table} - rows)
    check(not bad_rows, f"{label}: characters in unexpected rows {bad_rows}")
    check(all(cp <= 0xFFFF for cp in table.values()),
          f"{label}: code point above U+FFFF")
    return table


def cross_check_cjkcodecs(jis0208, jis0212):
    """Compare both rebuilt sets with CPython's euc_jp codec, every cell."""
    decoder_exceptions = {  # cell: what that codec yields instead
        (b"", 0x2140): 0xFF3C,  # same adjustment as glibc's charmap
    }
    for prefix, table, label in ((b"", jis0208, "JIS X 0208"),
                                 (b"\x8f", jis0212, "JIS X 0212")):
        for b1 in range(0xA1, 0xFF):
            for b2 in range(0xA1, 0xFF):
                jis = (b1 - 0x80) << 8 | (b2 - 0x80)
                try:
                    text = codecs.decode(prefix + bytes([b1, b2]), "euc_jp")
                except UnicodeDecodeError:
                    text = None
                got = ord(text) if text and len(text) == 1 else None
                want = decoder_exceptions.get((prefix, jis), table.get(jis))
                check(got == want,
                      f"{label} 0x{jis:04X}: rebuilt table gives "
                      f"{'nothing' if want is None else f'U+{want:04X}'}, "
                      f"CPython euc_jp gives "
                      f"{'nothing' if got is None else f'U+{got:04X}'}")


def expand(runs):
    return [(start + i, cp) for start, cps in runs for i, cp in enumerate(cps)]


def user_defined():
    out = []
    for n in range(1880):
        k = n % 940
        row, cell = 85 + k // 94, 1 + k % 94
        low = (0xA0 if n < 940 else 0x20) + cell
        out.append((0xE000 + n, (0xA0 + row) << 8 | low))
    return out


def build(jis0208, jis0212):
    sources = [
        ("ASCII", [(c, c) for c in range(0x80)]),
        ("compatibility additions", ADDITIONS),
        ("JIS X 0201 katakana", [(0xFF61 + i, 0xA1 + i) for i in range(63)]),
        ("JIS X 0208", [(0xFF3C if jis == 0x2140 else cp, jis + 0x8080)
                        for jis, cp in sorted(jis0208.items())]),
        ("JIS X 0212", [(cp, jis + 0x8000) for jis, cp in sorted(jis0212.items())]),
        ("NEC row 13", [(cp, code) for code, cp in expand(NEC_ROW13)]),
        ("IBM extension area", [(cp, code) for code, cp in expand(IBM_EXT)]),
        ("user-defined area", user_defined()),
    ]
    table = [NONE] * 0x10000
    for label, entries in sources:
        written = 0
        for cp, code in entries:
            if table[cp] == NONE:
                table[cp] = code
                written += 1
        check(written == EXPECTED_PER_SOURCE[label],
              f"{label}: {written} entries written, expected "
              f"{EXPECTED_PER_SOURCE[label]}")
    return table


def codeset(code):
    """Code set of an EUC16 code, or None when it has none of the five forms."""
    hi, lo = code >> 8, code & 0xFF
    if code <= 0x7F:
        return 0
    if 0xA1 <= code <= 0xDF:
        return 2
    if 0xA1 <= hi <= 0xFE and 0x21 <= lo <= 0x7E:
        return 3
    if 0xA1 <= hi <= 0xFE and 0xA1 <= lo <= 0xFE:
        return 1
    return None


def verify(table):
    mapped = [(cp, code) for cp, code in enumerate(table) if code != NONE]
    check(len(mapped) == EXPECTED_TOTAL,
          f"{len(mapped)} code points mapped, expected {EXPECTED_TOTAL}")
    per_set = {0: 0, 1: 0, 2: 0, 3: 0}
    for cp, code in mapped:
        cs = codeset(code)
        check(cs is not None, f"U+{cp:04X}: 0x{code:04X} is not an EUC16 code")
        per_set[cs] += 1
    check(per_set == EXPECTED_PER_CODESET,
          f"entries per code set {per_set}, expected {EXPECTED_PER_CODESET}")
    users = {}
    for cp, code in mapped:
        users.setdefault(code, []).append(cp)
    shared = {code for code, cps in users.items() if len(cps) > 1}
    check(shared == SHARED_CODES and all(len(users[c]) == 2 for c in shared),
          "codes reached from more than one code point: "
          + ", ".join(f"0x{c:04X}" for c in sorted(shared)))
    used = {cp >> 8 for cp, _ in mapped}
    check(used == BLOCKS - EMPTY_BLOCKS,
          "high bytes with entries differ from the block list: missing "
          f"{sorted(hex(h) for h in BLOCKS - EMPTY_BLOCKS - used)}, unexpected "
          f"{sorted(hex(h) for h in used - (BLOCKS - EMPTY_BLOCKS))}")
    check(len(BLOCKS) == 140 and len(EMPTY_BLOCKS) == 32 and EMPTY_BLOCKS <= BLOCKS,
          "block list inconsistent")


def render(table, charmap_name):
    lines = [f"// Generated by tools/gen_ucs2_to_euc16.py from charmap "
             f"{charmap_name}; do not edit.",
             "#pragma once", "#include <cstdint>", ""]
    for hi in sorted(BLOCKS):
        lines.append(f"static constexpr std::uint16_t {PREFIX}_block_{hi:02X}[256] = {{")
        for start in range(hi * 256, hi * 256 + 256, 16):
            cells = table[start:start + 16]
            lines.append("    " + ", ".join(f"0x{c:04X}" for c in cells) + ",")
        lines.append("};")
        lines.append("")
    lines.append(f"static constexpr const std::uint16_t *{PREFIX}_index[256] = {{")
    for row in range(0, 256, 4):
        cells = [f"{PREFIX}_block_{hi:02X}" if hi in BLOCKS else "nullptr"
                 for hi in range(row, row + 4)]
        lines.append("    " + ", ".join(cells) + ",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--charmap", default=DEFAULT_CHARMAP,
                    help=f"glibc EUC-JP charmap, gzipped or plain (default {DEFAULT_CHARMAP})")
    ap.add_argument("-o", "--output", default=os.path.normpath(DEFAULT_OUTPUT),
                    help="file to write (default tables/ucs2_to_euc16.inc)")
    args = ap.parse_args(argv)
    try:
        name, entries = read_charmap(args.charmap)
        jis0208 = jis_set(entries, b"", UNDO_0208, ROWS_0208, 6879, "JIS X 0208")
        jis0212 = jis_set(entries, b"\x8f", UNDO_0212, ROWS_0212, 6067, "JIS X 0212")
        cross_check_cjkcodecs(jis0208, jis0212)
        table = build(jis0208, jis0212)
        verify(table)
        text = render(table, name)
    except (OSError, UnicodeDecodeError) as e:
        print(f"gen_ucs2_to_euc16: {e}", file=sys.stderr)
        return 1
    except TableError as e:
        print(f"gen_ucs2_to_euc16: {e}", file=sys.stderr)
        return 1
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    os.replace(tmp, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
