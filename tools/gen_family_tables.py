#!/usr/bin/env python3
"""Generate the family's decoding and PCK tables from the Unicode-to-EUC16 table.

Usage: gen_family_tables.py [--table PATH] [--charmap-dir DIR] [-o DIR]

tables/ucs2_to_euc16.inc is the one source of truth: every table written here
is derived from it.  What it cannot say is where the vendor rows sit in the
other forms and how the codes that it never produces decode; that comes from
data this machine carries:

    EUC-JP.gz     (system charmap)  which of two code points sharing one EUC16
                                    code a decoder yields
    EUC-JP-MS.gz  (system charmap)  the NEC row 13 twins and the IBM cells of
                                    JIS X 0212 rows 83-84 that no code point
                                    reaches, decoded as eucJP-ms does
    cp932         (Python codec)    NEC row 13, the user-defined area, the NEC-
                                    selected IBM rows and the IBM extensions in
                                    code page 932
    CP932         (glibc iconv)     with Python's cp932, where the Microsoft
                                    mapping of code page 932 (the code CP932)
                                    differs from PCK's

Written files (all constant data, namespace tov, included by jis_tables.h):

    euc16_to_ucs.inc   EUC16 code -> code point, code sets 0 and 2 in one
                       256-entry array, code sets 1 and 3 in 94 x 94 arrays
    euc16_to_sjis.inc  EUC16 code of code set 1 or 3 -> PCK code, 94 x 94 each
    sjis_to_ucs.inc    PCK two-byte code -> code point, 60 lead bytes x 188
                       trail bytes
    cp932_diff.inc     where CP932 differs from PCK: the codes that decode to
                       another character, the code points that encode to
                       another code (or to none), each sorted by its key

0xFFFF marks "no character" everywhere (U+FFFF is a noncharacter and the
EUC16 and PCK code spaces never reach it).  Every count is checked; any
mismatch aborts with a non-zero exit status and nothing is written.
"""

import argparse
import codecs
import ctypes
import ctypes.util
import gzip
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TABLE = os.path.normpath(os.path.join(HERE, os.pardir, "tables", "ucs2_to_euc16.inc"))
DEFAULT_OUTDIR = os.path.normpath(os.path.join(HERE, os.pardir, "tables"))
DEFAULT_CHARMAPS = "/usr/share/i18n/charmaps"
NONE = 0xFFFF
OUTPUTS = ("euc16_to_ucs.inc", "euc16_to_sjis.inc", "sjis_to_ucs.inc", "cp932_diff.inc")

# Code page 932 areas, as (first, last) PCK codes.
NEC_ROW13 = (0x8740, 0x879C)
NEC_SELECTED = (0xED40, 0xEEFC)
USER_DEFINED = (0xF040, 0xF9FC)
IBM_EXT = (0xFA40, 0xFC4B)

# Lead bytes of two-byte PCK codes, in table order, and the trail bytes.
LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))

EXPECTED = {
    # Unicode-to-EUC16 table as read
    "table entries": 15191,
    # EUC16 -> UCS
    "decode code set 0": 128,
    "decode code set 2": 63,
    "decode code set 1": 7902,
    "decode code set 3": 7113,
    "decode from one code point": 15175,
    "decode of shared codes by the EUC-JP charmap": 8,
    "decode of NEC row 13 twins by EUC-JP-MS": 10,
    "decode of unreached IBM cells by EUC-JP-MS": 13,
    "EUC-JP charmap cells decoded alike": 13137,
    "EUC-JP charmap C1 bytes left out": 30,
    # UCS -> PCK
    "encode code set 0": 130,
    "encode code set 2": 63,
    "encode code set 1, JIS X 0208 rows 1-84": 6957,
    "encode code set 1, user-defined rows 85-94": 940,
    "encode code set 3, IBM extensions": 375,
    "encode code set 3, user-defined rows 85-94": 940,
    "code set 3 without a PCK code": 5786,
    "IBM extension codes in code page 932": 388,
    "IBM extension codes reached": 374,
    "NEC row 13 cells in code page 932": 83,
    "NEC-selected IBM cells in code page 932": 374,
    # PCK -> UCS (two-byte codes)
    "PCK decode in the encoder's image": 9206,
    "PCK decode of NEC row 13 twins": 10,
    "PCK decode of unreached IBM extension codes": 14,
    "PCK decode of NEC-selected IBM rows": 374,
    # CP932: PCK with the Microsoft mapping where glibc's CP932 and Python's
    # cp932 agree on it
    "CP932 codes decoded otherwise than in PCK": 6,
    "CP932 code points encoded otherwise than in PCK": 3,
    "CP932 decode where the peers disagree, PCK's kept": 5,
    "CP932 encode where the peers disagree, PCK's kept": 381,
    "CP932 code points above U+FFFF the peers encode": 0,
    "CP932 tag characters glibc writes as nothing": 128,
}


class TableError(Exception):
    pass


def check(cond, msg):
    if not cond:
        raise TableError(msg)


class Counts:
    """Every count the generator makes, compared with EXPECTED at the end."""

    def __init__(self):
        self.got = {}

    def __setitem__(self, key, value):
        check(key in EXPECTED, f"internal: unexpected count {key!r}")
        self.got[key] = value

    def verify(self):
        missing = [k for k in EXPECTED if k not in self.got]
        check(not missing, f"internal: counts never made: {missing}")
        bad = [f"{k}: {self.got[k]}, expected {EXPECTED[k]}"
               for k in EXPECTED if self.got[k] != EXPECTED[k]]
        check(not bad, "count mismatch:\n  " + "\n  ".join(bad))

    def report(self, out):
        width = max(len(k) for k in EXPECTED)
        for k in EXPECTED:
            print(f"  {k:<{width}}  {self.got[k]:>6}", file=out)


# --- inputs ----------------------------------------------------------------

def read_table(path):
    """The committed Unicode-to-EUC16 table as a list of 65,536 codes."""
    with open(path, encoding="ascii") as f:
        text = f.read()
    table = [NONE] * 0x10000
    blocks = re.findall(r"_block_([0-9A-F]{2})\[256\] = \{([^}]*)\}", text)
    check(blocks, f"{path}: no blocks found")
    for hi, body in blocks:
        cells = [int(v, 16) for v in re.findall(r"0x([0-9A-F]{4})", body)]
        check(len(cells) == 256, f"{path}: block {hi} has {len(cells)} cells")
        base = int(hi, 16) << 8
        table[base:base + 256] = cells
    index = re.search(r"_index\[256\] = \{([^}]*)\}", text)
    check(index is not None, f"{path}: no index")
    named = re.findall(r"_block_([0-9A-F]{2})|nullptr", index.group(1))
    check(len(named) == 256, f"{path}: index has {len(named)} entries")
    for hi, name in enumerate(named):
        check(name in ("", f"{hi:02X}"), f"{path}: index entry {hi:02X} names block {name}")
        if name == "":
            check(all(c == NONE for c in table[hi << 8:(hi << 8) + 256]),
                  f"{path}: null index entry {hi:02X} over a block with entries")
    return table


def read_charmap(path):
    """{EUC bytes: code point} of a glibc charmap, decode-only lines included."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:2] == b"\x1f\x8b":
        raw = gzip.decompress(raw)
    line_re = re.compile(r"(?:%IRREVERSIBLE%)?<U([0-9A-Fa-f]{4,8})>\s+"
                         r"((?:/x[0-9A-Fa-f]{2})+)(?:\s|$)")
    entries = {}
    in_map = False
    for lineno, line in enumerate(raw.decode("ascii").splitlines(), 1):
        stripped = line.strip()
        if stripped == "CHARMAP":
            in_map = True
        elif stripped == "END CHARMAP":
            in_map = False
        elif in_map and stripped and (not line.startswith("%")
                                      or line.startswith("%IRREVERSIBLE%")):
            m = line_re.match(line)
            check(m is not None, f"{path}:{lineno}: unsupported charmap line: {line!r}")
            seq = bytes(int(h, 16) for h in m.group(2).split("/x")[1:])
            check(seq not in entries, f"{path}:{lineno}: byte sequence given twice")
            entries[seq] = int(m.group(1), 16)
    check(entries, f"{path}: no CHARMAP entries")
    return entries


def cp932_decode(code):
    """Code point of a two-byte code in Python's cp932 codec, or None."""
    try:
        text = bytes([code >> 8, code & 0xFF]).decode("cp932")
    except UnicodeDecodeError:
        return None
    check(len(text) == 1, f"cp932 decodes 0x{code:04X} to {len(text)} characters")
    return ord(text)


def pck_codes(first, last):
    return [lead << 8 | trail for lead in LEADS for trail in TRAILS
            if first <= (lead << 8 | trail) <= last]


# --- code forms ------------------------------------------------------------

def codeset(code):
    if code <= 0x7F:
        return 0
    if 0xA1 <= code <= 0xDF:
        return 2
    hi, lo = code >> 8, code & 0xFF
    if 0xA1 <= hi <= 0xFE and 0xA1 <= lo <= 0xFE:
        return 1
    if 0xA1 <= hi <= 0xFE and 0x21 <= lo <= 0x7E:
        return 3
    raise TableError(f"0x{code:04X} is not an EUC16 code")


def euc_bytes(code):
    cs = codeset(code)
    if cs == 0:
        return bytes([code])
    if cs == 2:
        return bytes([0x8E, code])
    if cs == 1:
        return bytes([code >> 8, code & 0xFF])
    return bytes([0x8F, code >> 8, (code & 0xFF) | 0x80])


def euc_code(seq):
    """EUC16 code of one character's EUC-JP bytes (the inverse of euc_bytes)."""
    if len(seq) == 1 and seq[0] <= 0x7F:
        code = seq[0]
    elif len(seq) == 2 and seq[0] == 0x8E:
        code = seq[1]
    elif len(seq) == 2:
        code = seq[0] << 8 | seq[1]
    elif len(seq) == 3 and seq[0] == 0x8F:
        code = seq[1] << 8 | (seq[2] & 0x7F)
    else:
        raise TableError(f"bytes {seq.hex()} are no EUC-JP character")
    check(euc_bytes(code) == seq, f"bytes {seq.hex()} are no EUC-JP character")
    return code


def row_cell(code):
    """JIS row and cell (1-94 each) of a code set 1 or 3 code."""
    return (code >> 8) - 0xA0, (code & 0x7F) - 0x20


def sjis_arith(row, cell):
    """Standard Shift_JIS code of a 94 x 94 position; rows past 94 continue
    into the lead bytes 0xF0 and up, where code page 932 keeps its
    user-defined area."""
    lead = (row + 1) // 2 + (0x80 if row <= 62 else 0xC0)
    if row % 2:
        trail = cell + (0x3F if cell <= 63 else 0x40)
    else:
        trail = cell + 0x9E
    return lead << 8 | trail


# --- derivation ------------------------------------------------------------

def users_of(table):
    users = {}
    for cp, code in enumerate(table):
        if code != NONE:
            users.setdefault(code, []).append(cp)
    return users


def build_decoder(table, users, eucjp, eucjp_ms, counts):
    """{EUC16 code: code point} for every code that decodes."""
    decode = {}
    single = shared = 0
    for code, cps in users.items():
        if len(cps) == 1:
            decode[code] = cps[0]
            single += 1
            continue
        cp = eucjp.get(euc_bytes(code))
        check(cp in cps, f"0x{code:04X} is reached from "
              + ", ".join(f"U+{c:04X}" for c in cps)
              + f" and the EUC-JP charmap gives {cp if cp is None else f'U+{cp:04X}'}")
        decode[code] = cp
        shared += 1
    counts["decode from one code point"] = single
    counts["decode of shared codes by the EUC-JP charmap"] = shared

    # Codes no code point reaches, in the two vendor areas the table fills:
    # NEC row 13 (code set 1 row 13) and the IBM cells of code set 3 rows
    # 83-84.  Whatever eucJP-ms decodes there is taken; elsewhere nothing.
    def vendor_fill(candidates, label):
        n = 0
        for code in candidates:
            if code in users:
                continue
            cp = eucjp_ms.get(euc_bytes(code))
            if cp is not None:
                check(table[cp] != NONE,
                      f"0x{code:04X}: EUC-JP-MS gives U+{cp:04X}, which has no EUC16 code")
                decode[code] = cp
                n += 1
        counts[label] = n

    vendor_fill([0xAD00 | lo for lo in range(0xA1, 0xFF)],
                "decode of NEC row 13 twins by EUC-JP-MS")
    vendor_fill([0xF300 | lo for lo in range(0x73, 0x7F)]
                + [0xF400 | lo for lo in range(0x21, 0x7F)],
                "decode of unreached IBM cells by EUC-JP-MS")

    # Every cell of the EUC-JP charmap must decode as the charmap has it,
    # but for the C1 controls it gives single 8-bit bytes, which are no
    # characters of eucJP in this family.
    agree = c1 = 0
    for seq, cp in eucjp.items():
        if len(seq) == 1 and seq[0] >= 0x80:
            check(seq[0] == cp and 0x80 <= cp <= 0x9F, f"EUC-JP charmap: byte {seq.hex()}")
            c1 += 1
            continue
        code = euc_code(seq)
        check(decode.get(code) == cp, f"EUC-JP charmap: 0x{code:04X} is U+{cp:04X}, "
              f"decoded here to {decode.get(code)}")
        agree += 1
    counts["EUC-JP charmap cells decoded alike"] = agree
    counts["EUC-JP charmap C1 bytes left out"] = c1

    per_set = {0: 0, 1: 0, 2: 0, 3: 0}
    for code in decode:
        per_set[codeset(code)] += 1
    for cs in (0, 2, 1, 3):
        counts[f"decode code set {cs}"] = per_set[cs]
    return decode


def build_pck(table, users, decode, counts):
    """({EUC16 code: PCK code}, {PCK two-byte code: code point})."""
    ibm = {}  # code point -> IBM extension code
    for code in pck_codes(*IBM_EXT):
        cp = cp932_decode(code)
        if cp is not None:
            check(cp not in ibm, f"U+{cp:04X} twice in the IBM extensions")
            ibm[cp] = code
    counts["IBM extension codes in code page 932"] = len(ibm)

    to_sjis = {}
    n_0208 = n_ud1 = n_ibm = n_ud3 = 0
    cs3_without = 0
    for code, cps in sorted(users.items()):
        cs = codeset(code)
        if cs in (0, 2):
            continue
        row, cell = row_cell(code)
        if row >= 85:
            # User-defined area: code set 1 rows 85-94, then code set 3's.
            sjis = sjis_arith(row + (10 if cs == 1 else 20), cell)
        elif cs == 1:
            sjis = sjis_arith(row, cell)
        else:
            # A JIS X 0212 character that code page 932 has as an IBM
            # extension, under any of its code points, takes that code.
            found = {ibm[cp] for cp in cps if cp in ibm}
            check(len(found) <= 1, f"0x{code:04X} has two IBM codes {sorted(found)}")
            if not found:
                cs3_without += len(cps)
                continue
            sjis = found.pop()
        to_sjis[code] = sjis
        k = len(cps)
        if row >= 85:
            if cs == 1:
                n_ud1 += k
            else:
                n_ud3 += k
        elif cs == 1:
            n_0208 += k
        else:
            n_ibm += k
    counts["encode code set 0"] = sum(len(c) for e, c in users.items() if codeset(e) == 0)
    counts["encode code set 2"] = sum(len(c) for e, c in users.items() if codeset(e) == 2)
    counts["encode code set 1, JIS X 0208 rows 1-84"] = n_0208
    counts["encode code set 1, user-defined rows 85-94"] = n_ud1
    counts["encode code set 3, IBM extensions"] = n_ibm
    counts["encode code set 3, user-defined rows 85-94"] = n_ud3
    counts["code set 3 without a PCK code"] = cs3_without
    reached_ibm = {s for s in to_sjis.values() if IBM_EXT[0] <= s <= IBM_EXT[1]}
    counts["IBM extension codes reached"] = len(reached_ibm)

    inverse = {}
    for code, sjis in to_sjis.items():
        check(sjis not in inverse, f"PCK 0x{sjis:04X} from 0x{inverse.get(sjis, 0):04X} "
              f"and 0x{code:04X}")
        check(0xF040 <= sjis <= 0xF9FC if row_cell(code)[0] >= 85
              else not (0xF040 <= sjis <= 0xF9FC),
              f"0x{code:04X} -> PCK 0x{sjis:04X}: user-defined area crossed")
        inverse[sjis] = code

    # Two-byte decoding: the inverse of the encoder, except that a code in a
    # vendor row decodes to that row's own character as code page 932 has it
    # (0xFA55 is U+FFE4, though its EUC16 code 0xA243 decodes to U+00A6).
    from_sjis = {}
    for sjis, code in inverse.items():
        cp = decode[code]
        if IBM_EXT[0] <= sjis <= IBM_EXT[1]:
            own = cp932_decode(sjis)
            check(own in users[code], f"PCK 0x{sjis:04X}: code page 932 gives "
                  f"U+{own:04X}, not a code point of 0x{code:04X}")
            cp = own
        from_sjis[sjis] = cp
    counts["PCK decode in the encoder's image"] = len(from_sjis)

    def decode_only(first, last, label):
        n = 0
        for sjis in pck_codes(first, last):
            cp = cp932_decode(sjis)
            if sjis in from_sjis or cp is None:
                continue
            check(table[cp] != NONE, f"PCK 0x{sjis:04X}: U+{cp:04X} has no EUC16 code")
            from_sjis[sjis] = cp
            n += 1
        counts[label] = n

    decode_only(*NEC_ROW13, "PCK decode of NEC row 13 twins")
    decode_only(*IBM_EXT, "PCK decode of unreached IBM extension codes")
    decode_only(*NEC_SELECTED, "PCK decode of NEC-selected IBM rows")

    # Cross-checks against code page 932 where the areas must agree.
    row13 = [s for s in pck_codes(*NEC_ROW13) if cp932_decode(s) is not None]
    counts["NEC row 13 cells in code page 932"] = len(row13)
    for sjis in pck_codes(*NEC_ROW13):
        euc = 0xAD00 | (sjis - 0x8740 + (0xA1 if sjis < 0x877F else 0xA0))
        check(decode.get(euc) == cp932_decode(sjis) == from_sjis.get(sjis),
              f"NEC row 13: PCK 0x{sjis:04X} and EUC16 0x{euc:04X} disagree")
    for n, sjis in enumerate(pck_codes(*USER_DEFINED)):
        check(cp932_decode(sjis) == 0xE000 + n == from_sjis.get(sjis),
              f"user-defined area: PCK 0x{sjis:04X} is not U+{0xE000 + n:04X}")
    selected = [s for s in pck_codes(*NEC_SELECTED) if cp932_decode(s) is not None]
    counts["NEC-selected IBM cells in code page 932"] = len(selected)
    for sjis in selected:
        check(cp932_decode(sjis) in ibm,
              f"PCK 0x{sjis:04X} is no IBM extension character")
    return to_sjis, from_sjis


# --- CP932 -----------------------------------------------------------------

class GlibcCodec:
    """glibc's iconv between UTF-32LE and one charset, through ctypes."""

    def __init__(self, tocode, fromcode):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        libc.iconv.restype = ctypes.c_size_t
        pp, sp = ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)
        libc.iconv.argtypes = [ctypes.c_void_p, pp, sp, pp, sp]
        self.libc = libc
        self.cd = libc.iconv_open(tocode.encode(), fromcode.encode())
        check(self.cd not in (None, ctypes.c_void_p(-1).value),
              f"glibc iconv has no {fromcode} -> {tocode}")
        self.failed = ctypes.c_size_t(-1).value

    def run(self, data, room):
        """(bytes written, whether all of data converted), from the initial
        state; under //IGNORE the calls go on past what it skips."""
        self.libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data) + 1)
        out = ctypes.create_string_buffer(room)
        ip = ctypes.c_char_p(ctypes.addressof(inbuf))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(out))
        ol = ctypes.c_size_t(room)
        while True:
            before = il.value
            r = self.libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il),
                                ctypes.byref(op), ctypes.byref(ol))
            if r != self.failed or il.value in (0, before):
                break
        ok = r != self.failed and il.value == 0
        if ok:
            ok = self.libc.iconv(self.cd, None, None, ctypes.byref(op),
                                 ctypes.byref(ol)) != self.failed
        return out.raw[:room - ol.value], ok


def cp932_peers():
    """(decode, encode) of glibc's CP932 and Python's cp932: each a pair of
    functions, a code's character (or None) and a code point's code (an
    int, b"" for nothing written, or None)."""
    dec = GlibcCodec("UTF-32LE", "CP932")
    enc = GlibcCodec("CP932", "UTF-32LE")

    def code_of(data):
        check(len(data) <= 2, f"a code point became {data.hex()}")
        return int.from_bytes(data, "big") if data else b""

    def glibc_decode(code):
        out, ok = dec.run(code.to_bytes(1 if code < 0x100 else 2, "big"), 16)
        check(not ok or len(out) <= 4, f"glibc CP932 decodes 0x{code:04X} to several")
        return struct.unpack("<I", out)[0] if ok and len(out) == 4 else None

    def python_decode(code):
        try:
            text = code.to_bytes(1 if code < 0x100 else 2, "big").decode("cp932")
        except UnicodeDecodeError:
            return None
        return ord(text) if len(text) == 1 else None

    def glibc_encode(cp):
        out, ok = enc.run(struct.pack("<I", cp), 16)
        return code_of(out) if ok else None

    def python_encode(cp):
        try:
            return code_of(chr(cp).encode("cp932"))
        except UnicodeEncodeError:
            return None
    return (glibc_decode, python_decode), (glibc_encode, python_encode), enc


def build_cp932(table, decode, to_sjis, from_sjis, counts):
    """({code: code point or NONE}, {code point: code or NONE}): where CP932
    differs from PCK.  CP932 takes what glibc's CP932 and Python's cp932
    agree on; where they disagree it keeps PCK's, which must be one of
    theirs."""
    (gdec, pdec), (genc, penc), glibc_enc = cp932_peers()

    def pck_decode(code):
        if code < 0x100:
            return decode.get(code) if code <= 0x7F or 0xA1 <= code <= 0xDF else None
        return from_sjis.get(code)

    def pck_encode(cp):
        code = table[cp]
        if code == NONE:
            return None
        return code if codeset(code) in (0, 2) else to_sjis.get(code)

    dec_diff, dec_kept = {}, 0
    for code in list(range(0x100)) + [lead << 8 | trail for lead in LEADS for trail in TRAILS]:
        here, g, p = pck_decode(code), gdec(code), pdec(code)
        if g == p:
            if g != here:
                dec_diff[code] = NONE if g is None else g
        else:
            check(here in (g, p), f"CP932 0x{code:04X}: PCK U+{here} is neither peer's")
            dec_kept += 1
    counts["CP932 codes decoded otherwise than in PCK"] = len(dec_diff)
    counts["CP932 decode where the peers disagree, PCK's kept"] = dec_kept

    enc_diff, enc_kept = {}, 0
    for cp in range(0x10000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        here, g, p = pck_encode(cp), genc(cp), penc(cp)
        check(g != b"" and p != b"", f"U+{cp:04X} is written as nothing")
        if g == p:
            if g != here:
                enc_diff[cp] = NONE if g is None else g
        else:
            check(here in (g, p), f"CP932 U+{cp:04X}: PCK's code is neither peer's")
            enc_kept += 1
    counts["CP932 code points encoded otherwise than in PCK"] = len(enc_diff)
    counts["CP932 encode where the peers disagree, PCK's kept"] = enc_kept

    # Above U+FFFF the tables have nothing: neither peer may write a byte
    # there.  glibc skips the tag characters, writing nothing for them.
    above = [cp for cp in range(0x10000, 0x110000)]
    text = "".join(chr(cp) + "\n" for cp in above)
    python_out = text.encode("cp932", errors="replace")
    glibc_out, _ = GlibcCodec("CP932//IGNORE", "UTF-32LE").run(
        text.encode("utf-32-le"), 2 * len(text))
    counts["CP932 code points above U+FFFF the peers encode"] = (
        len(python_out) - python_out.count(b"?") - len(above)
        + len(glibc_out) - glibc_out.count(b"\n"))
    counts["CP932 tag characters glibc writes as nothing"] = sum(
        glibc_enc.run(struct.pack("<I", cp), 16) == (b"", True) for cp in range(0xE0000, 0xE0100))

    # The Microsoft mapping round-trips: each changed code's character
    # encodes back to it.
    for code, cp in dec_diff.items():
        back = enc_diff.get(cp, pck_encode(cp))
        check(back == code, f"CP932 0x{code:04X} decodes to U+{cp:04X}, which encodes to {back}")
    return dec_diff, enc_diff


# --- output ----------------------------------------------------------------

def grid(cells, per_line=16):
    return ["    " + ", ".join(f"0x{c:04X}" for c in cells[i:i + per_line]) + ","
            for i in range(0, len(cells), per_line)]


def array(name, cells, *comment):
    return ([f"// {line}" for line in comment] + [
             f"inline constexpr std::uint16_t {name}[{len(cells)}] = {{"]
            + grid(cells) + ["};", ""])


def cs_grid(mapping, low_base):
    """94 x 94 cells of code set 1 (low_base 0xA1) or 3 (0x21), row-major."""
    return [mapping.get((0xA1 + r) << 8 | (low_base + c), NONE)
            for r in range(94) for c in range(94)]


def render(source, body):
    head = [f"// Generated by tools/gen_family_tables.py from {source}; do not edit.",
            "#pragma once", "#include <cstdint>", "", "namespace tov {", ""]
    return "\n".join(head + body + ["}  // namespace tov"]) + "\n"


def pairs(name, mapping, *comment):
    """A sorted {key: value} as an array of {key, value} pairs."""
    cells = [[k, mapping[k]] for k in sorted(mapping)]
    return ([f"// {line}" for line in comment]
            + [f"inline constexpr std::uint32_t {name}[{len(cells)}][2] = {{"]
            + [f"    {{0x{k:04X}, 0x{v:04X}}}," for k, v in cells] + ["};", ""])


def render_all(decode, to_sjis, from_sjis, cp932_dec, cp932_enc):
    src = "ucs2_to_euc16.inc"
    single = [decode.get(b, NONE) if b <= 0x7F or 0xA1 <= b <= 0xDF else NONE
              for b in range(256)]
    euc = render(src + ", EUC-JP and EUC-JP-MS", (
        array("_tov_tbl_euc16_to_ucs_single", single,
              "EUC16 codes 0x00-0xFF (code sets 0 and 2) -> code point")
        + array("_tov_tbl_euc16_to_ucs_cs1", cs_grid(decode, 0xA1),
                "Code set 1, [(hi - 0xA1) * 94 + (lo - 0xA1)] -> code point")
        + array("_tov_tbl_euc16_to_ucs_cs3", cs_grid(decode, 0x21),
                "Code set 3, [(hi - 0xA1) * 94 + (lo - 0x21)] -> code point")))
    sj = render(src + ", EUC-JP, EUC-JP-MS and cp932", (
        array("_tov_tbl_euc16_to_sjis_cs1", cs_grid(to_sjis, 0xA1),
              "Code set 1, [(hi - 0xA1) * 94 + (lo - 0xA1)] -> PCK code")
        + array("_tov_tbl_euc16_to_sjis_cs3", cs_grid(to_sjis, 0x21),
                "Code set 3, [(hi - 0xA1) * 94 + (lo - 0x21)] -> PCK code")))
    dec = [from_sjis.get(lead << 8 | trail, NONE) for lead in LEADS for trail in TRAILS]
    ds = render(src + ", EUC-JP, EUC-JP-MS and cp932", array(
        "_tov_tbl_sjis_to_ucs", dec,
        "PCK two-byte codes, [lead index * 188 + trail index] -> code point;",
        "lead bytes 0x81-0x9F then 0xE0-0xFC, trail bytes 0x40-0x7E then 0x80-0xFC"))
    cp = render(src + ", EUC-JP, EUC-JP-MS, cp932 and glibc's CP932", (
        pairs("_tov_tbl_cp932_decode_diff", cp932_dec,
              "CP932 codes whose character is not PCK's: {code, code point}, 0xFFFF for none")
        + pairs("_tov_tbl_cp932_encode_diff", cp932_enc,
                "Code points whose CP932 code is not PCK's: {code point, code}, 0xFFFF for none")))
    return dict(zip(OUTPUTS, (euc, sj, ds, cp)))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--table", default=DEFAULT_TABLE,
                    help="the Unicode-to-EUC16 table (default tables/ucs2_to_euc16.inc)")
    ap.add_argument("--charmap-dir", default=DEFAULT_CHARMAPS,
                    help=f"directory of EUC-JP.gz and EUC-JP-MS.gz (default {DEFAULT_CHARMAPS})")
    ap.add_argument("-o", "--outdir", default=DEFAULT_OUTDIR,
                    help="directory to write the .inc files to (default tables/)")
    ap.add_argument("-q", "--quiet", action="store_true", help="do not print the counts")
    args = ap.parse_args(argv)
    counts = Counts()
    try:
        codecs.lookup("cp932")
        table = read_table(args.table)
        counts["table entries"] = sum(1 for c in table if c != NONE)
        eucjp = read_charmap(os.path.join(args.charmap_dir, "EUC-JP.gz"))
        eucjp_ms = read_charmap(os.path.join(args.charmap_dir, "EUC-JP-MS.gz"))
        users = users_of(table)
        decode = build_decoder(table, users, eucjp, eucjp_ms, counts)
        to_sjis, from_sjis = build_pck(table, users, decode, counts)
        cp932_dec, cp932_enc = build_cp932(table, decode, to_sjis, from_sjis, counts)
        counts.verify()
        texts = render_all(decode, to_sjis, from_sjis, cp932_dec, cp932_enc)
    except (OSError, LookupError, UnicodeDecodeError, TableError) as e:
        print(f"gen_family_tables: {e}", file=sys.stderr)
        return 1
    if not args.quiet:
        print("gen_family_tables: counts")
        counts.report(sys.stdout)
    os.makedirs(args.outdir, exist_ok=True)
    for name, text in texts.items():
        path = os.path.join(args.outdir, name)
        with open(path + ".tmp", "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        os.replace(path + ".tmp", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
