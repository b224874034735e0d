#!/usr/bin/env python3
"""Checks of the family's generated tables (jis_tables.h), one per command:

    regenerate GENERATOR TABLE CHARMAP_DIR COMMITTED_DIR SCRATCH_DIR
        the committed .inc files are byte-identical to a fresh generator run
    peer NAME DUMP      NAME: eucjp-ms | glibc-cp932 | python-cp932 (PCK) |
                              cp932-glibc | cp932-python (CP932)
        every code point U+0000-U+FFFF and every code, encoded and decoded
        here and by the peer; the differences must be exactly the listed ones
    roundtrip DUMP
        encode -> decode and decode -> encode are the identity except for the
        listed one-way conversions
    readme DOC
        the tables document carries the lists as family_table_lists.py renders them

DUMP is the jis_tables_dump program, so what is judged is the C++ lookups.
Exit status 77 means skipped (a peer or a charmap is missing).
"""

import ctypes
import ctypes.util
import os
import struct
import subprocess
import sys
import tempfile
from array import array

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import family_table_lists as lists  # noqa: E402

SKIP = 77
N = 0x10000
ABOVE = 0x110000 - N
NO_CHAR = 0xFFFFFFFF
NO_CODE = 0xFFFF
OUTPUTS = ("euc16_to_ucs.inc", "euc16_to_sjis.inc", "sjis_to_ucs.inc", "cp932_diff.inc")


class Skip(Exception):
    pass


# --- the lookups under test -------------------------------------------------

class Dump:
    """The six lookups over 0x0000-0xFFFF, as jis_tables_dump writes them."""
    NAMES = ("ucs_to_euc16", "euc16_to_ucs", "ucs_to_sjis", "sjis_to_ucs", "ucs_to_cp932",
             "cp932_to_ucs")

    def __init__(self, program):
        data = array("I")
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "lookups.bin")
            subprocess.run([program, path], check=True)
            with open(path, "rb") as f:
                data.frombytes(f.read())
        if sys.byteorder != "little":
            data.byteswap()
        want = len(self.NAMES) * N + ABOVE
        if len(data) != want:
            raise SystemExit(f"{program}: {len(data)} values, expected {want}")
        for i, name in enumerate(self.NAMES):
            setattr(self, name, data[i * N:(i + 1) * N])
        # ucs_to_cp932 of U+10000-U+10FFFF.
        self.ucs_to_cp932_above = data[len(self.NAMES) * N:]


def code_or_none(v):
    return None if v == NO_CODE else v


def char_or_none(v):
    return None if v == NO_CHAR else v


# --- byte forms -------------------------------------------------------------

def euc_bytes(code):
    """EUC-JP bytes of an EUC16 code, None for a value with no byte form.
    0x1080-0x10FF stand for single 8-bit bytes."""
    hi, lo = code >> 8, code & 0xFF
    if code <= 0x7F:
        return bytes([code])
    if code <= 0xFF:
        return bytes([0x8E, code])
    if hi == 0x10 and lo >= 0x80:
        return bytes([lo])
    if hi >= 0xA1:
        return bytes([hi, lo]) if lo >= 0x80 else bytes([0x8F, hi, lo | 0x80])
    return None


def euc_code(seq):
    """EUC16 code of EUC-JP bytes (the inverse of euc_bytes)."""
    if seq is None:
        return None
    if len(seq) == 1:
        return seq[0] if seq[0] <= 0x7F else 0x1000 | seq[0]
    if len(seq) == 2 and seq[0] == 0x8E:
        return seq[1]
    if len(seq) == 2:
        return seq[0] << 8 | seq[1]
    if len(seq) == 3 and seq[0] == 0x8F:
        return seq[1] << 8 | (seq[2] & 0x7F)
    raise ValueError(f"not one EUC-JP character: {seq.hex()}")


def pck_bytes(code):
    """PCK bytes of a code; two-byte codes for every lead byte that is not a
    single-byte character, so that malformed pairs are compared too."""
    if code <= 0xFF:
        return bytes([code])
    lead = code >> 8
    if lead >= 0x80 and not 0xA1 <= lead <= 0xDF:
        return bytes([lead, code & 0xFF])
    return None


def pck_code(seq):
    if seq is None:
        return None
    if len(seq) == 1:
        return seq[0]
    if len(seq) == 2:
        return seq[0] << 8 | seq[1]
    raise ValueError(f"not one PCK character: {seq.hex()}")


# --- peers ------------------------------------------------------------------

class GlibcIconv:
    """One glibc iconv descriptor; converts a whole sequence or gives None."""

    def __init__(self, tocode, fromcode):
        name = ctypes.util.find_library("c")
        self.libc = ctypes.CDLL(name, use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        pp = ctypes.POINTER(ctypes.c_char_p)
        sp = ctypes.POINTER(ctypes.c_size_t)
        self.libc.iconv.argtypes = [ctypes.c_void_p, pp, sp, pp, sp]
        self.libc.iconv_close.argtypes = [ctypes.c_void_p]
        self.cd = self.libc.iconv_open(tocode.encode(), fromcode.encode())
        if self.cd is None or self.cd == ctypes.c_void_p(-1).value:
            raise Skip(f"glibc iconv has no {fromcode} -> {tocode}")
        self.out = ctypes.create_string_buffer(64)
        self.failed = ctypes.c_size_t(-1).value

    def __call__(self, data):
        self.libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        ip = ctypes.c_char_p(ctypes.addressof(inbuf))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(self.out))
        ol = ctypes.c_size_t(len(self.out))
        if self.libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il),
                           ctypes.byref(op), ctypes.byref(ol)) == self.failed or il.value:
            return None
        if self.libc.iconv(self.cd, None, None, ctypes.byref(op), ctypes.byref(ol)) == self.failed:
            return None
        return self.out.raw[:len(self.out) - ol.value]

    def run_all(self, data):
        """(output, success) of a long input in one pass."""
        self.libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        room = 2 * len(data) + 64
        out = ctypes.create_string_buffer(room)
        ip = ctypes.c_char_p(ctypes.addressof(inbuf))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(out))
        ol = ctypes.c_size_t(room)
        r = self.libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                            ctypes.byref(ol))
        return out.raw[:room - ol.value], r != self.failed and il.value == 0


def glibc_peer(charset):
    enc = GlibcIconv(charset, "UTF-32LE")
    dec = GlibcIconv("UTF-32LE", charset)

    def encode(cp):
        return enc(struct.pack("<I", cp))

    def decode(seq):
        out = dec(seq)
        return struct.unpack("<I", out)[0] if out is not None and len(out) == 4 else None
    return encode, decode


def glibc_above(charset):
    """{code point: bytes} above U+FFFF that glibc converts (b"" when it
    writes nothing).  One pass under //TRANSLIT, which writes '?' for what
    has no mapping and nothing for what glibc skips; each other piece is
    converted again alone to tell a mapping from a transliteration."""
    batch = GlibcIconv(charset + "//TRANSLIT", "UTF-32LE")
    cps = [cp for cp in range(N, N + ABOVE)]
    data = b"".join(struct.pack("<II", cp, 0x0A) for cp in cps)
    out, ok = batch.run_all(data)
    pieces = out.split(b"\n")
    if not ok or len(pieces) != len(cps) + 1:
        raise SystemExit(f"glibc {charset}//TRANSLIT: {len(pieces) - 1} pieces for {len(cps)}")
    alone = GlibcIconv(charset, "UTF-32LE")
    found = {}
    for cp, piece in zip(cps, pieces):
        if piece != b"?":
            got = alone(struct.pack("<I", cp))
            if got is not None:
                found[cp] = got
    return found


def python_above(codec):
    found = {}
    for cp in range(N, N + ABOVE):
        try:
            found[cp] = chr(cp).encode(codec)
        except UnicodeEncodeError:
            pass
    return found


def python_peer(codec):
    try:
        "".encode(codec)
    except LookupError:
        raise Skip(f"Python has no {codec} codec")

    def encode(cp):
        try:
            return chr(cp).encode(codec)
        except UnicodeEncodeError:
            return None

    def decode(seq):
        try:
            text = seq.decode(codec)
        except UnicodeDecodeError:
            return None
        return ord(text) if len(text) == 1 else None
    return encode, decode


# --- differences ------------------------------------------------------------

def encode_differences(ours, peer_encode, code_of):
    """[(cp, code here, code of the peer)] where the two encoders disagree."""
    out = []
    for cp in range(N):
        here = code_or_none(ours[cp])
        theirs = code_of(peer_encode(cp))
        if here != theirs:
            out.append((cp, here, theirs))
    return out


def decode_differences(ours, peer_decode, bytes_of):
    """[(code, cp here, cp of the peer)] over every code with a byte form."""
    out = []
    for code in range(N):
        here = char_or_none(ours[code])
        seq = bytes_of(code)
        theirs = None if seq is None else peer_decode(seq)
        if here != theirs:
            out.append((code, here, theirs))
    return out


PEERS = {
    # name: (peer factory, encode check, decode check, our encoder, our decoder,
    #        bytes of a code, code of bytes)
    "eucjp-ms": (lambda: glibc_peer("EUC-JP-MS"), "eucjp-ms-encode", "eucjp-ms-decode",
                 "ucs_to_euc16", "euc16_to_ucs", euc_bytes, euc_code),
    "glibc-cp932": (lambda: glibc_peer("CP932"), "glibc-cp932-encode", "glibc-cp932-decode",
                    "ucs_to_sjis", "sjis_to_ucs", pck_bytes, pck_code),
    "python-cp932": (lambda: python_peer("cp932"), "python-cp932-encode",
                     "python-cp932-decode", "ucs_to_sjis", "sjis_to_ucs", pck_bytes, pck_code),
    # The code CP932 against the same peers.
    "cp932-glibc": (lambda: glibc_peer("CP932"), "cp932-glibc-encode", "cp932-glibc-decode",
                    "ucs_to_cp932", "cp932_to_ucs", pck_bytes, pck_code),
    "cp932-python": (lambda: python_peer("cp932"), "cp932-python-encode",
                     "cp932-python-decode", "ucs_to_cp932", "cp932_to_ucs", pck_bytes, pck_code),
}

# The peers of the code CP932 are also compared above U+FFFF, every code point.
ABOVE_PEERS = {"cp932-glibc": lambda: glibc_above("CP932"),
               "cp932-python": lambda: python_above("cp932")}


def report(problems, summary):
    for p in problems:
        print(p)
    if problems:
        print(f"FAILED: {len(problems)} problems")
        return 1
    print(summary)
    return 0


def cmd_peer(name, dump_program):
    make, enc_check, dec_check, enc_name, dec_name, bytes_of, code_of = PEERS[name]
    encode, decode = make()
    dump = Dump(dump_program)
    enc = encode_differences(getattr(dump, enc_name), encode, code_of)
    dec = decode_differences(getattr(dump, dec_name), decode, bytes_of)
    problems = lists.validate(lists.PEER_GROUPS)
    problems += lists.compare(enc_check, enc, lists.PEER_GROUPS)
    problems += lists.compare(dec_check, dec, lists.PEER_GROUPS)
    if name in ABOVE_PEERS:
        theirs = ABOVE_PEERS[name]()
        # b"": the peer writes nothing for the code point, and reports no error.
        above = [(cp, code_or_none(here), theirs.get(cp) and code_of(theirs[cp]))
                 for cp, here in zip(range(N, N + ABOVE), dump.ucs_to_cp932_above)
                 if code_or_none(here) is not None or cp in theirs]
        problems += lists.compare(enc_check + "-above", above, lists.PEER_GROUPS)
        enc += above
    return report(problems, f"{name}: {len(enc)} encode and {len(dec)} decode differences, "
                            "all listed")


def round_trips(encoder, decoder):
    there_and_back = []
    for cp in range(N):
        code = code_or_none(encoder[cp])
        if code is not None:
            back = char_or_none(decoder[code])
            if back != cp:
                there_and_back.append((cp, code, back))
    back_and_there = []
    for code in range(N):
        cp = char_or_none(decoder[code])
        if cp is not None:
            again = code_or_none(encoder[cp])
            if again != code:
                back_and_there.append((code, cp, again))
    return there_and_back, back_and_there


def cmd_roundtrip(dump_program):
    dump = Dump(dump_program)
    problems = lists.validate(lists.ONE_WAY_GROUPS)
    sizes = []
    for form, enc, dec in (("euc", dump.ucs_to_euc16, dump.euc16_to_ucs),
                           ("pck", dump.ucs_to_sjis, dump.sjis_to_ucs),
                           ("cp932", dump.ucs_to_cp932, dump.cp932_to_ucs)):
        forward, backward = round_trips(enc, dec)
        problems += lists.compare(f"{form}-encode-decode", forward, lists.ONE_WAY_GROUPS)
        problems += lists.compare(f"{form}-decode-encode", backward, lists.ONE_WAY_GROUPS)
        sizes.append(f"{form}: {len(forward)} + {len(backward)}")
    return report(problems, "one-way conversions, all listed: " + ", ".join(sizes))


def cmd_regenerate(generator, table, charmap_dir, committed_dir, scratch_dir):
    for name in ("EUC-JP.gz", "EUC-JP-MS.gz"):
        if not os.path.exists(os.path.join(charmap_dir, name)):
            raise Skip(f"{charmap_dir}/{name} not found; cannot regenerate the tables")
    try:
        GlibcIconv("UTF-32LE", "CP932")
    except Skip as e:
        raise Skip(f"{e}; cannot regenerate the CP932 tables")
    os.makedirs(scratch_dir, exist_ok=True)
    result = subprocess.run([sys.executable, generator, "--table", table, "--charmap-dir",
                             charmap_dir, "-o", scratch_dir])
    if result.returncode != 0:
        print(f"generator failed with status {result.returncode}")
        return 1
    problems = []
    for name in OUTPUTS:
        with open(os.path.join(committed_dir, name), "rb") as f:
            want = f.read().splitlines()
        with open(os.path.join(scratch_dir, name), "rb") as f:
            got = f.read().splitlines()
        if want == got:
            continue
        where = next((n for n, (w, g) in enumerate(zip(want, got), 1) if w != g),
                     min(len(want), len(got)) + 1)
        problems.append(f"{name} is stale from line {where} on (committed {len(want)} lines, "
                        f"regenerated {len(got)}); rebuild it with the regen-family-tables "
                        "target")
    return report(problems, "all generated tables are up to date")


def cmd_readme(readme):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    problems = [f"{readme} lacks the current {what} table; print it with "
                "python3 tests/kit/tables/family_table_lists.py"
                for what, table in zip(("peer-difference", "one-way"), lists.readme_tables())
                if table not in text]
    return report(problems, "the README carries both lists")


def main(argv):
    commands = {"regenerate": (cmd_regenerate, 5), "peer": (cmd_peer, 2),
                "roundtrip": (cmd_roundtrip, 1), "readme": (cmd_readme, 1)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "peer" and argv[2] not in PEERS:
        print(f"unknown peer {argv[2]}; one of {', '.join(PEERS)}", file=sys.stderr)
        return 2
    try:
        return commands[argv[1]][0](*argv[2:])
    except Skip as e:
        print(f"skipped: {e}")
        return SKIP


if __name__ == "__main__":
    sys.exit(main(sys.argv))
