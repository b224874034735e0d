"""Where the family's tables knowingly differ from the peer converters, and
which conversions are one way.  This is the one place these lists are kept:
family_tables_test.py holds the computed differences of the tables against
them, tests/peers/module_peers_test.py those of the modules, and the tables
in docs/tables.md are rendered from them (`python3 family_table_lists.py`).

A group describes differences (key, here, other) of one comparison:

    keys    list of keys (ints) or (first, last) ranges; None for any key
    here    what this family gives        } None: nothing; ANY: anything;
    other   what the peer / round trip    } int: that value; (first, last): a
            gives                         } value in range; list: per key
    count   how many differences the group holds; with keys given as ints
            only, it is the number of keys

Every difference found must fall in exactly one group, and every group must
hold exactly `count` of them, so a list entry that stops being true fails as
surely as a new difference does.

Encode keys are code points, decode keys are codes.  EUC16 codes are as in
the mapping table; 0x1080-0x10FF stands for a single 8-bit byte 0x80-0xFF,
as the eucJP wide-character reader reports it.  ISO-2022-JP codes are EUC16
codes by the set they are read in (ASCII, JIS X 0201 Katakana as code set 2,
JIS X 0208 as code set 1, JIS X 0212 as code set 3) and 0x10000 | byte for a
byte under JIS X 0201 Roman (ESC ( J), whose letters other than YEN SIGN
(0x5C) and OVERLINE (0x7E) are ASCII's.
"""

from collections import namedtuple
import sys

Group = namedtuple("Group", "checks keys here other count title reason")
ANY = "any"
# A peer that converts a code point without an error and writes nothing.
NOTHING = b""

# Comparisons: (name, key kind, value kind, what "other" is).
CHECKS = {
    "eucjp-ms-encode": ("glibc EUC-JP-MS, encode", "cp", "code", "peer"),
    "eucjp-ms-decode": ("glibc EUC-JP-MS, decode", "code", "cp", "peer"),
    "glibc-cp932-encode": ("glibc CP932, encode", "cp", "code", "peer"),
    "glibc-cp932-decode": ("glibc CP932, decode", "code", "cp", "peer"),
    "python-cp932-encode": ("Python cp932, encode", "cp", "code", "peer"),
    "python-cp932-decode": ("Python cp932, decode", "code", "cp", "peer"),
    "euc-encode-decode": ("Unicode -> EUC16 -> Unicode", "cp", "code", "cp"),
    "euc-decode-encode": ("EUC16 -> Unicode -> EUC16", "code", "cp", "code"),
    "pck-encode-decode": ("Unicode -> PCK -> Unicode", "cp", "code", "cp"),
    "pck-decode-encode": ("PCK -> Unicode -> PCK", "code", "cp", "code"),
    "cp932-glibc-encode": ("CP932 / glibc CP932, encode", "cp", "code", "peer"),
    "cp932-glibc-encode-above": ("CP932 / glibc CP932, encode above U+FFFF", "cp", "code",
                                 "peer"),
    "cp932-glibc-decode": ("CP932 / glibc CP932, decode", "code", "cp", "peer"),
    "cp932-python-encode": ("CP932 / Python cp932, encode", "cp", "code", "peer"),
    "cp932-python-encode-above": ("CP932 / Python cp932, encode above U+FFFF", "cp", "code",
                                  "peer"),
    "cp932-python-decode": ("CP932 / Python cp932, decode", "code", "cp", "peer"),
    "cp932-encode-decode": ("Unicode -> CP932 -> Unicode", "cp", "code", "cp"),
    "cp932-decode-encode": ("CP932 -> Unicode -> CP932", "code", "cp", "code"),
    "glibc-iso2022jp-encode": ("glibc ISO-2022-JP, encode", "cp", "code", "peer"),
    "glibc-iso2022jp-decode": ("glibc ISO-2022-JP, decode", "code", "cp", "peer"),
    "python-iso2022jp-encode": ("Python iso2022_jp, encode", "cp", "code", "peer"),
    "python-iso2022jp-decode": ("Python iso2022_jp, decode", "code", "cp", "peer"),
    "python-iso2022jp1-decode": ("Python iso2022_jp_1, decode", "code", "cp", "peer"),
    "iso2022jp-encode-decode": ("Unicode -> ISO-2022-JP -> Unicode", "cp", "code", "cp"),
    "iso2022jp-decode-encode": ("ISO-2022-JP -> Unicode -> ISO-2022-JP", "code", "cp", "code"),
    "iso2022jp-x0212-decode-encode": ("ISO-2022-JP JIS X 0212 -> Unicode -> ISO-2022-JP",
                                      "code", "cp", "code"),
}

CP932_BOTH = ("glibc-cp932-encode", "python-cp932-encode")
CP932_BOTH_DEC = ("glibc-cp932-decode", "python-cp932-decode")

# The six JIS X 0208 cells that code page 932 decodes to a fullwidth or
# other Microsoft code point, as PCK codes, EUC16 codes, JIS code points and
# code page 932 code points.
MS_PCK = [0x8161, 0x817C, 0x8191, 0x8192, 0x81CA]
MS_EUC = [0xA1C2, 0xA1DD, 0xA1F1, 0xA1F2, 0xA2CC]
MS_JIS = [0x2016, 0x2212, 0x00A2, 0x00A3, 0x00AC]
MS_WIN = [0x2225, 0xFF0D, 0xFFE0, 0xFFE1, 0xFFE2]

ISO_ENC_BOTH = ("glibc-iso2022jp-encode", "python-iso2022jp-encode")
ISO_DEC_BOTH = ("glibc-iso2022jp-decode", "python-iso2022jp-decode")
NEC_ROW13 = [(0xADA1, 0xADFE)]
NEC_ROW13_TWINS = [(0xADF0, 0xADF2), (0xADF5, 0xADF7), (0xADFA, 0xADFC)]

PEER_GROUPS = [
    Group(("eucjp-ms-encode",), [(0x80, 0x8D), (0x90, 0x9F)], None, (0x1080, 0x109F), 30,
          "C1 controls",
          "eucJP-ms passes them through as single 8-bit bytes; in this family an "
          "8-bit single byte is no eucJP character, so they have no mapping."),
    Group(("eucjp-ms-decode",), [(0x1080, 0x108D), (0x1090, 0x109F)], None, (0x80, 0x9F), 30,
          "single bytes 0x80-0x9F",
          "The same C1 controls read back: not characters here."),
    Group(("eucjp-ms-encode",), [0x2014], None, 0xA1BD, None,
          "EM DASH",
          "JIS X 0208 0x213D is reached from U+2015 HORIZONTAL BAR only, as in "
          "JIS0208.TXT; the peers also fold EM DASH into it."),
    Group(("glibc-cp932-encode",), [0x2014], None, 0x815C, None,
          "EM DASH", "As for eucJP: 0x815C is U+2015 only."),
    Group(("eucjp-ms-encode",), [0x2116], 0xA271, 0xADE2, None,
          "NUMERO SIGN",
          "It keeps its JIS X 0212 code 0x2271; eucJP-ms prefers the NEC row 13 cell, "
          "which decodes to it here too (one way)."),
    Group(CP932_BOTH, [0x2116], 0xFA59, 0x8782, None,
          "NUMERO SIGN",
          "A JIS X 0212 character that is also an IBM extension takes its IBM code; "
          "the peers prefer the NEC row 13 cell, which decodes to it here too."),
    Group(("eucjp-ms-encode",), [0xFF5E], 0xA237, 0xA1C1, None,
          "FULLWIDTH TILDE",
          "It is JIS X 0212 TILDE here; the peers fold it into JIS X 0208 0x2141, "
          "which is U+301C WAVE DASH here."),
    Group(CP932_BOTH, [0xFF5E], None, 0x8160, None,
          "FULLWIDTH TILDE",
          "JIS X 0212 TILDE has no PCK code; 0x8160 is U+301C WAVE DASH here."),
    Group(CP932_BOTH, [0x00A6], 0xFA55, None, None,
          "BROKEN BAR",
          "It shares JIS X 0212 0x2243 with U+FFE4 FULLWIDTH BROKEN BAR, which code "
          "page 932 has as IBM extension 0xFA55; the peers have no code for it."),
    Group(("eucjp-ms-decode",), [0xA1C1], 0x301C, 0xFF5E, None,
          "WAVE DASH",
          "JIS X 0208 0x2141 decodes to its JIS code point, as the system's EUC-JP "
          "charmap has it; the peers decode to code page 932's U+FF5E."),
    Group(CP932_BOTH_DEC, [0x8160], 0x301C, 0xFF5E, None,
          "WAVE DASH", "As for eucJP."),
    Group(("eucjp-ms-decode",), MS_EUC + [0xA243], MS_JIS + [0x00A6], MS_WIN + [0xFFE4], None,
          "cells shared with a fullwidth form",
          "Both code points encode to the cell; decoding gives the one of the system's "
          "EUC-JP charmap, the peers give code page 932's."),
    Group(CP932_BOTH_DEC, MS_PCK, MS_JIS, MS_WIN, None,
          "cells shared with a fullwidth form", "As for eucJP."),
    Group(("python-cp932-encode",), [0x0080, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3], None,
          [0x80, 0xA0, 0xFD, 0xFE, 0xFF], None,
          "single bytes 0x80, 0xA0, 0xFD-0xFF",
          "Python's cp932 gives these bytes characters; they are not PCK characters."),
    Group(("python-cp932-decode",), [0x80, 0xA0, 0xFD, 0xFE, 0xFF], None,
          [0x0080, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3], None,
          "single bytes 0x80, 0xA0, 0xFD-0xFF", "The same bytes read back."),
    Group(("python-cp932-encode",), [0x00A5, 0x203E], [0x5C, 0x7E], None, None,
          "YEN SIGN, OVERLINE",
          "They encode to 0x5C and 0x7E as in eucJP; glibc's CP932 does so too."),
    Group(("python-cp932-encode",), None, (0xFA40, 0xFC4B), (0xED40, 0xEEFC), 373,
          "IBM extensions",
          "Encoded in the IBM extension area as glibc's CP932 does; Python's cp932 "
          "takes the NEC-selected duplicate of each."),
    # The code CP932: the Microsoft mapping where glibc and Python agree on it,
    # PCK's where they do not.
    Group(("cp932-glibc-encode",), [0x2014], None, 0x815C, None,
          "EM DASH",
          "0x815C is U+2015 HORIZONTAL BAR, as code page 932 decodes it and as Python's "
          "cp932 encodes it; glibc also folds EM DASH into it."),
    Group(("cp932-glibc-encode-above",), [(0xE0000, 0xE007F)], None, NOTHING, 128,
          "tag characters",
          "No mapping, as Python's cp932 has it; glibc writes nothing for them and "
          "reports no error, so they would vanish silently."),
    Group(("cp932-python-encode",), [0x0080, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3], None,
          [0x80, 0xA0, 0xFD, 0xFE, 0xFF], None,
          "single bytes 0x80, 0xA0, 0xFD-0xFF",
          "As in PCK: Python's cp932 gives these bytes characters; glibc's CP932 and code "
          "page 932 have none."),
    Group(("cp932-python-decode",), [0x80, 0xA0, 0xFD, 0xFE, 0xFF], None,
          [0x0080, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3], None,
          "single bytes 0x80, 0xA0, 0xFD-0xFF", "The same bytes read back."),
    Group(("cp932-python-encode",), [0x00A5, 0x203E], [0x5C, 0x7E], None, None,
          "YEN SIGN, OVERLINE",
          "As in PCK: they encode to 0x5C and 0x7E, as glibc's CP932 does."),
    Group(("cp932-python-encode",), None, (0xFA40, 0xFC4B), (0xED40, 0xEEFC), 373,
          "IBM extensions",
          "As in PCK: encoded in the IBM extension area, as glibc's CP932 and Windows do; "
          "Python's cp932 takes the NEC-selected duplicate of each."),
    Group(ISO_ENC_BOTH, [0x00A5, 0x203E], [0x5C, 0x7E], [0x1005C, 0x1007E], None,
          "YEN SIGN, OVERLINE",
          "Written as ASCII 0x5C and 0x7E, their eucJP codes: the output designates ASCII "
          "and JIS X 0208 only, where the peers switch to JIS X 0201 Roman."),
    Group(ISO_ENC_BOTH, MS_WIN, MS_EUC, None, None,
          "compatibility additions",
          "They share a JIS X 0208 cell with U+2016, U+2212, U+00A2, U+00A3 and U+00AC, as "
          "in eucJP; the peers reach those cells from the JIS code points only."),
    Group(ISO_ENC_BOTH, [0x1B], None, 0x1B, None,
          "ESC",
          "No text in ISO-2022-JP: written as it is, it would read back as a designation "
          "(text such as ESC ( J would silently become one), so it has no mapping; the "
          "peers write it."),
    Group(("glibc-iso2022jp-decode",), [0x1B], None, 0x1B, None,
          "ESC beginning no designation",
          "An escape sequence other than the ones read here is illegal input (its ESC "
          "byte); glibc passes a lone ESC on as the control."),
    Group(ISO_DEC_BOTH, [(0xA1, 0xDF)], (0xFF61, 0xFF9F), None, 63,
          "JIS X 0201 Katakana",
          "ESC ( I designates the half-width katakana, read as in eucJP; the peers' "
          "ISO-2022-JP has no such set."),
    Group(ISO_DEC_BOTH, NEC_ROW13, ANY, None, 83,
          "NEC row 13",
          "The two-byte set reads every cell that eucJP decodes, NEC row 13 included; the "
          "peers know JIS X 0208 proper only."),
    Group(ISO_DEC_BOTH, [(0xF5A1, 0xFEFE)], (0xE000, 0xE3AB), None, 940,
          "rows 85-94",
          "Read as the user-defined area, as in eucJP; the peers have no characters there."),
    Group(("python-iso2022jp1-decode",), [0xA237], 0xFF5E, 0x007E, None,
          "JIS X 0212 TILDE",
          "0x2237 decodes to FULLWIDTH TILDE, as the system's EUC-JP charmap has it; "
          "Python gives U+007E, which is ASCII's here."),
    Group(("python-iso2022jp1-decode",), [(0xF373, 0xF37E), (0xF421, 0xF47E)], ANY, None, 106,
          "IBM extensions in rows 83-84",
          "Read as eucJP-ms places the IBM extensions in JIS X 0212 rows 83-84; Python's "
          "JIS X 0212 has no characters there."),
    Group(("python-iso2022jp1-decode",), [(0xF521, 0xFE7E)], (0xE3AC, 0xE757), None, 940,
          "rows 85-94",
          "Read as the second half of the user-defined area, as in eucJP; Python has no "
          "characters there."),
]

ONE_WAY_GROUPS = [
    Group(("euc-encode-decode", "pck-encode-decode"),
          [0x00A5, 0x203E, 0x2225, 0xFF0D, 0xFFE0, 0xFFE1, 0xFFE2], ANY,
          [0x005C, 0x007E] + MS_JIS, None,
          "compatibility additions",
          "They share the code of another character, which is what decodes."),
    Group(("euc-encode-decode",), [0xFFE4], 0xA243, 0x00A6, None,
          "FULLWIDTH BROKEN BAR",
          "It shares JIS X 0212 0x2243 with U+00A6, which is what decodes."),
    Group(("pck-encode-decode",), [0x00A6], 0xFA55, 0xFFE4, None,
          "BROKEN BAR",
          "0xFA55 decodes to the IBM extension's own character, U+FFE4."),
    Group(("euc-decode-encode",), [(0xADE2, 0xADE2), (0xADF0, 0xADF2), (0xADF5, 0xADF7),
                                   (0xADFA, 0xADFC)], ANY, ANY, 10,
          "NEC row 13 twins",
          "NEC's duplicates of JIS X 0208 row 2 characters and of NUMERO SIGN decode "
          "as the peers do; those characters encode to their JIS codes."),
    Group(("euc-decode-encode",), [(0xF37D, 0xF37E), (0xF421, 0xF428), (0xF42B, 0xF42D)],
          ANY, ANY, 13,
          "IBM cells in JIS X 0212 rows 83-84 that no code point reaches",
          "Roman numerals, PARENTHESIZED IDEOGRAPH STOCK, NUMERO SIGN and TELEPHONE "
          "SIGN decode as eucJP-ms does; they encode to NEC row 13 or JIS X 0212."),
    Group(("pck-decode-encode",), [(0x8782, 0x8782), (0x8790, 0x8792), (0x8795, 0x8797),
                                   (0x879A, 0x879C)], ANY, ANY, 10,
          "NEC row 13 twins",
          "Decoded as code page 932 does; the characters encode to their JIS X 0208 "
          "row 2 codes, NUMERO SIGN to its IBM code."),
    Group(("pck-decode-encode",), [(0xFA4A, 0xFA54), (0xFA58, 0xFA58), (0xFA5A, 0xFA5B)],
          ANY, ANY, 14,
          "IBM extensions that are also NEC row 13 or JIS X 0208 characters",
          "Decoded as code page 932 does; the characters encode to row 13 or JIS X 0208."),
    Group(("pck-decode-encode",), [(0xED40, 0xEEFC)], ANY, ANY, 374,
          "NEC-selected IBM rows",
          "Accepted on input and decoded as code page 932 does; the characters encode "
          "to their IBM extension codes or to JIS X 0208."),
    Group(("cp932-encode-decode",), [0x00A5, 0x203E, 0x301C] + MS_JIS, ANY,
          [0x005C, 0x007E, 0xFF5E] + MS_WIN, None,
          "JIS code points of the Microsoft cells",
          "YEN SIGN and OVERLINE share ASCII's codes; the JIS code points of the six cells "
          "that code page 932 decodes to its own (U+301C WAVE DASH to 0x8160, which is "
          "U+FF5E) encode to them, as both peers encode them."),
    Group(("cp932-decode-encode",), [(0x8790, 0x8792), (0x8795, 0x8797), (0x879A, 0x879C)],
          ANY, ANY, 9,
          "NEC row 13 twins",
          "Decoded as code page 932 does; the characters encode to their JIS X 0208 row 2 "
          "codes, as both peers encode them."),
    Group(("cp932-decode-encode",), [(0xFA4A, 0xFA54), (0xFA58, 0xFA5B)], ANY, ANY, 15,
          "IBM extensions that are also NEC row 13 or JIS X 0208 characters",
          "Decoded as code page 932 does; the characters encode to row 13 or JIS X 0208 "
          "(NUMERO SIGN to 0x8782), as both peers encode them."),
    Group(("cp932-decode-encode",), [(0xED40, 0xEEFC)], ANY, ANY, 374,
          "NEC-selected IBM rows",
          "As in PCK: decoded as code page 932 does; the characters encode to their IBM "
          "extension codes or to JIS X 0208, as glibc's CP932 does."),
    Group(("iso2022jp-encode-decode",),
          [0x00A5, 0x203E, 0x2225, 0xFF0D, 0xFFE0, 0xFFE1, 0xFFE2], ANY,
          [0x005C, 0x007E] + MS_JIS, None,
          "compatibility additions",
          "They share the code of another character, which is what decodes."),
    Group(("iso2022jp-decode-encode",), [0x1005C, 0x1007E], [0x00A5, 0x203E], [0x5C, 0x7E],
          None,
          "JIS X 0201 YEN SIGN, OVERLINE",
          "The output has no JIS X 0201 Roman: they are written as ASCII 0x5C and 0x7E, as "
          "in eucJP."),
    Group(("iso2022jp-decode-encode",), [(0xA1, 0xDF)], (0xFF61, 0xFF9F), None, 63,
          "JIS X 0201 Katakana",
          "The output carries ASCII and JIS X 0208 only: the katakana are non-identical."),
    Group(("iso2022jp-decode-encode",), NEC_ROW13_TWINS, ANY, (0xA2A1, 0xA2FE), 9,
          "NEC row 13 twins of JIS X 0208 row 2",
          "They come back as the row 2 codes of their characters."),
    Group(("iso2022jp-decode-encode",), NEC_ROW13, ANY, None, 74,
          "NEC row 13",
          "The output carries JIS X 0208 rows 1-8 and 16-84 only: the other characters of "
          "row 13 are non-identical."),
    Group(("iso2022jp-decode-encode",), [(0xF5A1, 0xFEFE)], (0xE000, 0xE3AB), None, 940,
          "rows 85-94",
          "The user-defined area is not carried: non-identical."),
    Group(("iso2022jp-x0212-decode-encode",), None, ANY, None, 7113,
          "JIS X 0212",
          "The output carries no JIS X 0212: every character read under ESC $ ( D is "
          "non-identical."),
]


def _keys(group):
    """The group's keys expanded to a list of ints, or None for any key."""
    if group.keys is None:
        return None
    out = []
    for k in group.keys:
        out.extend(range(k[0], k[1] + 1) if isinstance(k, tuple) else [k])
    return out


def _matches_value(value, pattern, index):
    if pattern == ANY:
        return True
    if pattern is None:
        return value is None
    if isinstance(pattern, tuple):
        return value is not None and pattern[0] <= value <= pattern[1]
    if isinstance(pattern, list):
        return index is not None and value == pattern[index]
    return value == pattern


def _matches(group, key, here, other):
    index = None
    if group.keys is not None:
        singles = all(isinstance(k, int) for k in group.keys)
        if singles:
            if key not in group.keys:
                return False
            index = group.keys.index(key)
        elif key not in _keys(group):
            return False
    return _matches_value(here, group.here, index) and _matches_value(other, group.other, index)


def expected_count(group):
    if group.count is not None:
        return group.count
    return len(group.keys)


def validate(groups):
    """Shape errors in the lists themselves."""
    errors = []
    for g in groups:
        for c in g.checks:
            if c not in CHECKS:
                errors.append(f"{g.title}: unknown comparison {c}")
        lists = [s for s in (g.here, g.other) if isinstance(s, list)]
        ints_only = g.keys is not None and all(isinstance(k, int) for k in g.keys)
        if lists and not ints_only:
            errors.append(f"{g.title}: per-key values need keys given as ints")
        if any(len(s) != len(g.keys) for s in lists):
            errors.append(f"{g.title}: per-key values and keys differ in length")
        if g.count is None and not ints_only:
            errors.append(f"{g.title}: a group of ranges or of any key needs a count")
    return errors


def compare(check, differences, groups):
    """Hold the differences [(key, here, other)] of one comparison against the
    groups listed for it; return a list of problems (empty when they agree)."""
    mine = [g for g in groups if check in g.checks]
    held = {id(g): 0 for g in mine}
    problems = []
    name, key_kind, value_kind, other_kind = CHECKS[check]
    other_fmt = value_kind if other_kind == "peer" else other_kind
    for key, here, other in differences:
        found = [g for g in mine if _matches(g, key, here, other)]
        if len(found) != 1:
            what = "on no list" if not found else \
                "on several lists (" + ", ".join(g.title for g in found) + ")"
            problems.append(f"{name}: {fmt(key, key_kind)}: here {fmt(here, value_kind)}, "
                            f"{other_kind} {fmt(other, other_fmt)}: {what}")
            continue
        held[id(found[0])] += 1
    for g in mine:
        if held[id(g)] != expected_count(g):
            problems.append(f"{name}: list '{g.title}' holds {held[id(g)]} differences, "
                            f"expected {expected_count(g)}")
    return problems


def fmt(value, kind):
    if value is None:
        return "none"
    if value == NOTHING:
        return "nothing written"
    return f"U+{value:04X}" if kind == "cp" else f"0x{value:04X}"


def _pattern_text(pattern, kind):
    if pattern == ANY:
        return "any"
    if pattern is None:
        return "none"
    if isinstance(pattern, tuple):
        return f"{fmt(pattern[0], kind)}-{fmt(pattern[1], kind)}"
    if isinstance(pattern, list):
        return ", ".join(fmt(v, kind) for v in pattern)
    return fmt(pattern, kind)


def _keys_text(group, kind):
    if group.keys is None:
        return "any"
    return ", ".join(f"{fmt(k[0], kind)}-{fmt(k[1], kind)}" if isinstance(k, tuple)
                     and k[0] != k[1] else fmt(k[0] if isinstance(k, tuple) else k, kind)
                     for k in group.keys)


def markdown(groups, other_label):
    """A docs/tables.md table of the groups, one row per group and comparison."""
    lines = [f"| comparison | what | keys | here | {other_label} | count | reason |",
             "| --- | --- | --- | --- | --- | ---: | --- |"]
    for g in groups:
        name, key_kind, value_kind, other_kind = CHECKS[g.checks[0]]
        other_fmt = value_kind if other_kind == "peer" else other_kind
        names = " / ".join(CHECKS[c][0] for c in g.checks)
        here = _pattern_text(g.here, value_kind)
        other = _pattern_text(g.other, other_fmt)
        lines.append(f"| {names} | {g.title} | {_keys_text(g, key_kind)} | {here} | "
                     f"{other} | {expected_count(g)} | {g.reason} |")
    return "\n".join(lines) + "\n"


def readme_tables():
    return (markdown(PEER_GROUPS, "peer"), markdown(ONE_WAY_GROUPS, "back"))


if __name__ == "__main__":
    peers, one_way = readme_tables()
    sys.stdout.write(peers + "\n" + one_way)
