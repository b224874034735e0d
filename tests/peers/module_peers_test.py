#!/usr/bin/env python3
"""The family's modules end to end, one command per check:

    peer NAME MODDIR     NAME: eucjp-ms | glibc-cp932 | python-cp932 |
                               cp932-glibc | cp932-python |
                               glibc-iso2022jp | python-iso2022jp
        every code point (U+0000-U+FFFF and a sample above) converted into
        the Japanese forms the peer has, from every Unicode input form, and
        every code converted into UTF-8 and UTF-32LE, each in one call; the
        characters must differ from the peer's exactly as the lists say
    roundtrip MODDIR
        Unicode -> each Japanese form -> Unicode, and each Japanese form ->
        Unicode -> the same form, through the modules: the identity except
        for the listed one-way conversions
    unicode MODDIR
        every code point from every Unicode input form into every Unicode
        output form, against glibc iconv and Python's codecs: the same
        characters, the same illegal input, and output bytes as Python
        writes them (UTF-16 and UTF-32 with a little-endian mark), but for
        the differences UNICODE_DIFFERENCES lists
    lossless MODDIR
        random byte strings through a pair of modules, hex text written and
        restored, come back byte for byte, however the first conversion's
        input is split between calls; text comes back through ISO-2022-JP

The lists are those of tests/kit/tables/family_table_lists.py.  Exit status 77
means skipped (a peer is missing).
"""

import errno
import random
import struct
import sys
from collections import namedtuple

from peers_support import (
    BAD, BHV_ILSEQ_HEX, ENCODE_KEYS, ESC, FAMILY_CODES, FORMS, HEX_BOTH, LF, ROMAN, SKIP,
    UNHEX_BOTH, UNICODE_INPUTS, UNICODE_OUTPUT_CODECS, UNICODE_PEER_NAMES, GlibcBatch, Module, Problems, Skip, euc_bytes, euc_code,
    module_taken,
    eucwchar_value, hex_codes, legal_unicode_input, lists, pck_bytes, pckwchar_value,
    python_codec, python_decode, python_encode, report, single, sjis_valid)

JAPANESE = tuple(name for name, (_, unicode) in FAMILY_CODES.items() if not unicode)
WIDE_OF = {"wchar_t-eucJP": "eucJP", "wchar_t-PCK": "PCK"}


def family(target):
    """The lists a Japanese form is judged by: euc, pck or iso2022jp."""
    return {"eucJP": "euc", "wchar_t-eucJP": "euc", "PCK": "pck",
            "wchar_t-PCK": "pck", "CP932": "cp932", "ISO-2022-JP": "iso2022jp"}[target]


# --- Unicode -> Japanese ------------------------------------------------------

class Encoded:
    """Every code point of ENCODE_KEYS converted from one Unicode input form
    into one Japanese form, in one call: the code of each (None: no
    identical mapping), the output and its raw pieces."""

    def __init__(self, moddir, source, target, problems):
        uin = UNICODE_INPUTS[source]
        self.module = f"{uin.module}_TO_{target}"
        self.where = f"{source} -> {target}"
        self.code = {}
        self._run(Module(moddir, self.module), uin, FORMS[target], problems)

    def _run(self, mod, uin, form, problems):
        data = uin.batch(ENCODE_KEYS)
        result, err, _, self.out = mod.convert(data, HEX_BOTH)
        raws, states = form.split(self.out)
        self.raws = raws
        if not problems.expect(result >= 0 and len(raws) == len(ENCODE_KEYS) + 1
                               and raws[-1] == b"",
                               f"{self.where}: result {result} (errno {err}), "
                               f"{len(raws) - 1} pieces for {len(ENCODE_KEYS)} code points"):
            return
        if states is not None:
            problems.expect(set(states) == {"ascii"},
                            f"{self.where}: not in ASCII at a line feed or at the end")
        unmapped = 0
        for cp, raw in zip(ENCODE_KEYS, raws):
            unit = uin.unit(cp)
            if not legal_unicode_input(uin.module, cp):
                problems.expect(raw == form.hex("IL", unit),
                                f"{self.where}: U+{cp:04X} is illegal input, gave {raw!r}")
                continue
            if raw == form.hex("NI", unit):
                self.code[cp] = None
                unmapped += 1
                continue
            codes = form.codes(raw)
            if len(codes) == 1 and not codes[0] & BAD:
                self.code[cp] = codes[0]
            else:
                problems.append(f"{self.where}: U+{cp:04X} gave {raw!r}")
        problems.expect(result == unmapped, f"{self.where}: counted {result} non-identical, "
                                            f"wrote {unmapped} texts")
        # Without BHV_NONID_HEX each unmapped character is one '?', counted.
        result, err, _, plain = mod.convert(data, BHV_ILSEQ_HEX)
        question = form.text("?")
        want = [question if self.code.get(cp, 0) is None else raw
                for cp, raw in zip(ENCODE_KEYS, raws)]
        got, _ = form.split(plain)
        problems.expect(result == unmapped and got[:-1] == want,
                        f"{self.where}: without hex text, result {result} (errno {err}) and "
                        f"{sum(a != b for a, b in zip(got, want))} pieces differ from '?' for "
                        f"each of the {unmapped} unmapped code points")


def codes_text(codes):
    if codes is None:
        return "nothing"
    text = "".join(chr(c) if 0x20 < c < 0x7F else "." for c in codes)
    return " ".join(f"{c:#x}" for c in codes[:8]) + (" ..." if len(codes) > 8 else "") + \
        f" ({text[:40]})"


# --- Japanese -> Unicode ------------------------------------------------------

class Item:
    """One code as an input item: its key, the bytes the module reads, the
    bytes a byte-form peer reads, and what the module must give when that
    is fixed by the form alone (a code list), else None."""

    def __init__(self, key, data, peer_data, expected=None, must_be_nonid=False):
        self.key, self.data, self.peer_data = key, data, peer_data
        self.expected, self.must_be_nonid = expected, must_be_nonid


def euc_well_formed(seq):
    b = seq[0]
    if len(seq) == 1:
        return b < 0x80
    trail = all(0xA1 <= t <= 0xFE for t in seq[1:])
    if b == 0x8E:
        return len(seq) == 2 and 0xA1 <= seq[1] <= 0xDF
    if b == 0x8F:
        return len(seq) == 3 and trail
    return len(seq) == 2 and 0xA1 <= b <= 0xFE and trail


def pck_alone(b):
    """What one PCK byte gives read alone before a line feed."""
    if b < 0x80:
        return [b]
    if 0xA1 <= b <= 0xDF:
        return [0xFF61 + b - 0xA1]
    return hex_codes("IL", bytes([b]))


def euc_items():
    for key in range(0x10000):
        seq = euc_bytes(key)
        if seq is None or key == LF:
            continue
        yield Item(key, seq, seq, None if euc_well_formed(seq) else hex_codes("IL", seq))


def pck_items():
    for key in range(0x10000):
        seq = pck_bytes(key)
        if seq is None or key == LF:
            continue
        if len(seq) == 1:
            good = sjis_valid(key)
            yield Item(key, seq, seq, None if good else hex_codes("IL", seq))
        elif sjis_valid(key):
            yield Item(key, seq, seq)
        elif seq[1] != LF:
            # The lead alone is illegal; the second byte is read on its own.
            yield Item(key, seq, seq, hex_codes("IL", seq[:1]) + pck_alone(seq[1]))


def eucwchar_items():
    for item in euc_items():
        if item.expected is None or 0x1080 <= item.key <= 0x10FF:
            data = struct.pack("<I", eucwchar_value(item.key))
            yield Item(item.key, data, item.peer_data)


def pckwchar_items():
    for item in pck_items():
        if len(item.data) == 1 or item.expected is None:
            data = struct.pack("<I", pckwchar_value(item.key))
            expected = None if sjis_valid(item.key) else hex_codes("IL", data)
            yield Item(item.key, data, item.peer_data, expected)


# ISO-2022-JP codes: EUC16 codes by set (ASCII, katakana as code set 2,
# JIS X 0208 as code set 1, JIS X 0212 as code set 3), JIS X 0201 Roman as
# 0x10000 | byte; JIS X 0213 cells as 0x20000 | plane << 16 | byte pair,
# not compared with any peer.
ISO_RETURN = b"\x1b(B"
ANNOUNCER = b"\x1b&@"
ISO_DESIGNATIONS = {"ascii": b"\x1b(B", "roman": b"\x1b(J", "kana": b"\x1b(I",
                    "x0208": b"\x1b$B", "x0212": b"\x1b$(D"}
X0208_DESIGNATIONS = (b"\x1b$B", b"\x1b$@", b"\x1b$(B", b"\x1b&@\x1b$B")
X0213_DESIGNATIONS = (b"\x1b$(O", b"\x1b$(P", b"\x1b$(Q")
BASE_SETS = ("ascii", "roman", "kana", "x0208")


def iso_item(key, designation, chars, expected=None, must_be_nonid=False):
    data = designation + chars + ISO_RETURN
    return Item(key, data, data, expected, must_be_nonid)


def iso2022jp_items(sets, x0208=b"\x1b$B"):
    for name in sets:
        esc = x0208 if name == "x0208" else ISO_DESIGNATIONS[name]
        if name == "ascii":
            for b in range(0x80):
                if b != LF:
                    # An ESC that begins no designation is illegal.
                    bad = hex_codes("IL", esc + bytes([b])) if b == ESC else None
                    yield iso_item(b, esc, bytes([b]), bad)
        elif name == "roman":
            for b in range(0x21, 0x7F):
                yield iso_item(ROMAN | b, esc, bytes([b]))
        elif name == "kana":
            for b in range(0x21, 0x7F):
                chars = bytes([b])
                bad = None if b <= 0x5F else hex_codes("IL", esc + chars)
                yield iso_item(0x80 | b, esc, chars, bad)
        else:
            cs = 0x8080 if name == "x0208" else 0x8000
            for b0 in range(0x21, 0x7F):
                for b1 in range(0x21, 0x7F):
                    yield iso_item(cs | b0 << 8 | b1, esc, bytes([b0, b1]))


def x0213_items():
    for plane, esc in enumerate(X0213_DESIGNATIONS):
        for b0 in range(0x21, 0x7F):
            for b1 in range(0x21, 0x7F):
                yield iso_item(0x20000 | plane << 16 | b0 << 8 | b1, esc, bytes([b0, b1]),
                               must_be_nonid=True)


def iso_semantic(key):
    """The code a key's character reads as: Roman's letters other than its
    two own are ASCII."""
    if key & ROMAN and key & 0xFF not in (0x5C, 0x7E) and key < 0x20000:
        return key & 0xFF
    return key


# The codes of each form: item makers, each with its decode-encode round-trip
# check.  The first is what the peers of the form are compared on.
DECODE_ITEMS = {
    "eucJP": [(euc_items, "euc-decode-encode")],
    "PCK": [(pck_items, "pck-decode-encode")],
    "CP932": [(pck_items, "cp932-decode-encode")],
    "wchar_t-eucJP": [(eucwchar_items, "euc-decode-encode")],
    "wchar_t-PCK": [(pckwchar_items, "pck-decode-encode")],
    "ISO-2022-JP": [(lambda: iso2022jp_items(BASE_SETS), "iso2022jp-decode-encode"),
                    (lambda: iso2022jp_items(("x0212",)), "iso2022jp-x0212-decode-encode")],
}


class Decoded:
    """Items of one Japanese form converted into UTF-8 or UTF-32LE in one
    call: the code point of each key (None: no character), the output and
    its raw pieces."""

    def __init__(self, moddir, source, target, items, problems, label=""):
        self.module = f"{source}_TO_{target}"
        self.where = f"{source} -> {target}{label}"
        self.items = list(items)
        self.cp = {}
        mod = Module(moddir, self.module)
        form = FORMS[target]
        data = b"".join(it.data + FORMS[source].separator for it in self.items)
        result, err, _, self.out = mod.convert(data, HEX_BOTH)
        raws, _ = form.split(self.out)
        self.raws = raws
        if not problems.expect(result >= 0 and len(raws) == len(self.items) + 1
                               and raws[-1] == b"",
                               f"{self.where}: result {result} (errno {err}), "
                               f"{len(raws) - 1} pieces for {len(self.items)} codes"):
            return
        nonid = 0
        for it, raw in zip(self.items, raws):
            here = None
            if it.expected is not None:
                codes = form.codes(raw)
                problems.expect(codes == it.expected,
                                f"{self.where}: {it.data.hex(' ')} is illegal input, gave "
                                f"{codes_text(codes)}, expected {codes_text(it.expected)}")
            elif raw == form.hex("NI", nonid_bytes(it)):
                nonid += 1
            else:
                codes = form.codes(raw)
                if len(codes) == 1 and not codes[0] & BAD and not it.must_be_nonid:
                    here = codes[0]
                else:
                    problems.append(f"{self.where}: {it.data.hex(' ')} gave "
                                    f"{codes_text(codes)}")
            self.cp[it.key] = here
        problems.expect(result == nonid, f"{self.where}: counted {result} non-identical, "
                                         f"wrote {nonid} texts")
        # Without BHV_NONID_HEX a code without a character is one U+FFFD.
        result, err, _, plain = mod.convert(data, BHV_ILSEQ_HEX)
        fffd = form.char(0xFFFD)
        want = [fffd if it.expected is None and self.cp[it.key] is None else raw
                for it, raw in zip(self.items, raws)]
        got, _ = form.split(plain)
        problems.expect(result == nonid and got[:-1] == want,
                        f"{self.where}: without hex text, result {result} (errno {err}) and "
                        f"{sum(a != b for a, b in zip(got, want))} pieces differ from U+FFFD "
                        f"for each of the {nonid} codes without a character")


def nonid_bytes(it):
    """The bytes a non-identical text shows: the character's, after the
    designation just before it (replayed) in ISO-2022-JP.  The replay finds
    the designation itself, not the announcer ESC & @ before it."""
    data = it.data
    if not data.endswith(ISO_RETURN):
        return data
    data = data[:-len(ISO_RETURN)]
    return data[len(ANNOUNCER):] if data.startswith(ANNOUNCER) else data


# --- comparisons ----------------------------------------------------------------

def differences(keys, here, peer):
    return [(k, here.get(k), peer.get(k)) for k in keys if here.get(k) != peer.get(k)]


def compare(check, diffs, groups, where, problems):
    found = lists.compare(check, diffs, groups)
    problems.extend(f"{where}: {p}" for p in found)
    return len(diffs)


# A peer: its two comparisons, the Japanese forms it is compared on, and its
# encoder and decoder as {key: code} over the keys.
Peer = namedtuple("Peer", "encode_check decode_check targets encode decode")


def glibc_peer(charset, form_name, enc_check, dec_check, targets):
    enc = GlibcBatch(charset, "UTF-32LE")
    dec = GlibcBatch("UTF-32LE", charset)

    def encode():
        items = [struct.pack("<II", cp, LF) for cp in ENCODE_KEYS]
        codes = enc.convert_items(items, FORMS[form_name])
        return {cp: single_code(c, charset, cp) for cp, c in zip(ENCODE_KEYS, codes)}

    def decode(items):
        cps = dec.convert_items([it.peer_data + b"\n" for it in items], FORMS["UTF-32LE"])
        return {it.key: single(c) for it, c in zip(items, cps)}
    return Peer(enc_check, dec_check, targets, encode, decode)


def python_peer(codec, form_name, enc_check, dec_check, targets):
    python_codec(codec)

    def encode():
        return {cp: single_code(python_encode(codec, cp, FORMS[form_name]), codec, cp)
                for cp in ENCODE_KEYS}

    def decode(items):
        return {it.key: single(python_decode(codec, it.peer_data)) for it in items}
    return Peer(enc_check, dec_check, targets, encode, decode)


class PeerGaveSeveral(Exception):
    pass


def single_code(codes, who, cp):
    if codes is not None and len(codes) > 1:
        raise PeerGaveSeveral(f"{who} gives U+{cp:04X} as several characters: "
                              f"{codes_text(codes)}")
    return single(codes)


PEERS = {
    "eucjp-ms": lambda: glibc_peer("EUC-JP-MS", "eucJP", "eucjp-ms-encode",
                                   "eucjp-ms-decode", ("eucJP", "wchar_t-eucJP")),
    "glibc-cp932": lambda: glibc_peer("CP932", "PCK", "glibc-cp932-encode",
                                      "glibc-cp932-decode", ("PCK", "wchar_t-PCK")),
    "python-cp932": lambda: python_peer("cp932", "PCK", "python-cp932-encode",
                                        "python-cp932-decode", ("PCK", "wchar_t-PCK")),
    "cp932-glibc": lambda: glibc_peer("CP932", "CP932", "cp932-glibc-encode",
                                      "cp932-glibc-decode", ("CP932",)),
    "cp932-python": lambda: python_peer("cp932", "CP932", "cp932-python-encode",
                                        "cp932-python-decode", ("CP932",)),
    "glibc-iso2022jp": lambda: glibc_peer("ISO-2022-JP", "ISO-2022-JP", "glibc-iso2022jp-encode",
                                          "glibc-iso2022jp-decode", ("ISO-2022-JP",)),
    "python-iso2022jp": lambda: python_peer("iso2022_jp", "ISO-2022-JP",
                                            "python-iso2022jp-encode",
                                            "python-iso2022jp-decode", ("ISO-2022-JP",)),
}


def cmd_peer(name, moddir):
    peer = PEERS[name]()
    problems = Problems(lists.validate(lists.PEER_GROUPS))
    sizes = []
    theirs = peer.encode()
    for target in peer.targets:
        for source, uin in UNICODE_INPUTS.items():
            if not module_taken(f"{uin.module}_TO_{target}"):
                continue
            enc = Encoded(moddir, source, target, problems)
            n = compare(peer.encode_check, differences(ENCODE_KEYS, enc.code, theirs),
                        lists.PEER_GROUPS, enc.where, problems)
            sizes.append(n)
            if target in WIDE_OF and module_taken(f"{uin.module}_TO_{WIDE_OF[target]}"):
                byte_form = Encoded(moddir, source, WIDE_OF[target], problems)
                problems.expect(enc.code == byte_form.code,
                                f"{enc.where}: differs from {byte_form.where} as values")
        outs = [out for out in UNICODE_OUTPUT_CODECS if module_taken(f"{target}_TO_{out}")]
        items = list(DECODE_ITEMS[target][0][0]()) if outs else []
        their_cps = peer.decode(items) if outs else {}
        for out in outs:
            dec = Decoded(moddir, target, out, items, problems)
            n = compare(peer.decode_check, differences([it.key for it in items], dec.cp,
                                                       their_cps),
                        lists.PEER_GROUPS, dec.where, problems)
            sizes.append(n)
    problems.expect(sizes, f"{name}: none of its conversions is among the modules taken")
    if name == "python-iso2022jp":
        problems += iso2022jp_extra(moddir)
    return report(problems, f"{name}: differences {sizes}, all listed")


def iso2022jp_extra(moddir):
    """JIS X 0212 against iso2022_jp_1; the other designations of JIS X 0208
    read as ESC $ B; JIS X 0213 is never identical."""
    problems = Problems()
    codec = python_codec("iso2022_jp_1")
    items = list(iso2022jp_items(("x0212",)))
    theirs = {it.key: single(python_decode(codec, it.peer_data)) for it in items}
    for out in ("UTF-8", "UTF-32LE"):
        dec = Decoded(moddir, "ISO-2022-JP", out, items, problems)
        compare("python-iso2022jp1-decode", differences([it.key for it in items], dec.cp, theirs),
                lists.PEER_GROUPS, dec.where, problems)
    first = None
    for esc in X0208_DESIGNATIONS:
        dec = Decoded(moddir, "ISO-2022-JP", "UTF-8", iso2022jp_items(("x0208",), esc), problems,
                      f" under {esc!r}")
        if first is None:
            first = dec
        else:
            problems.expect(dec.cp == first.cp, f"{dec.where}: reads otherwise than "
                                                f"{first.where}")
    Decoded(moddir, "ISO-2022-JP", "UTF-8", x0213_items(), problems)
    return problems


# --- round trips ------------------------------------------------------------

def cmd_roundtrip(moddir):
    problems = Problems(lists.validate(lists.ONE_WAY_GROUPS))
    sizes = []
    for target in JAPANESE:
        fam = family(target)
        for uni in ("UTF-8", "UTF-32LE"):
            sizes.append(there_and_back(moddir, uni, target, fam, problems))
            for items, check in DECODE_ITEMS[target]:
                sizes.append(back_and_there(moddir, uni, target, items(), check, problems))
    return report(problems, f"one-way conversions through the modules, all listed: {sizes}")


def there_and_back(moddir, uni, target, fam, problems):
    """Unicode -> target -> Unicode: every mapped code point comes back, and
    the hex text of the unmapped ones passes as text."""
    uin, uform = UNICODE_INPUTS[uni], FORMS[uni]
    enc = Encoded(moddir, uni, target, problems)
    where = f"{enc.where} -> {uni}"
    result, err, _, back = Module(moddir, f"{target}_TO_{uni}").convert(enc.out, HEX_BOTH)
    raws, _ = uform.split(back)
    if not problems.expect(result == 0 and len(raws) == len(enc.raws),
                           f"{where}: result {result} (errno {err}), {len(raws)} pieces "
                           f"for {len(enc.raws)}"):
        return None
    diffs = []
    for cp, raw in zip(ENCODE_KEYS, raws):
        if cp not in enc.code:
            continue
        if enc.code[cp] is None:
            problems.expect(raw == uform.hex("NI", uin.unit(cp)),
                            f"{where}: the hex text of U+{cp:04X} came back as {raw!r}")
        elif raw != uin.unit(cp):
            diffs.append((cp, enc.code[cp], single(uform.codes(raw))))
    return compare(f"{fam}-encode-decode", diffs, lists.ONE_WAY_GROUPS, where, problems)


def back_and_there(moddir, uni, target, items, check, problems):
    """target -> Unicode -> target: every code with a character comes back."""
    form, uin = FORMS[target], UNICODE_INPUTS[uni]
    items = list(items)
    dec = Decoded(moddir, target, uni, items, problems)
    where = f"{dec.where} -> {target}"
    result, err, _, again = Module(moddir, f"{uni}_TO_{target}").convert(dec.out, HEX_BOTH)
    raws, states = form.split(again)
    if not problems.expect(result >= 0 and len(raws) == len(dec.raws),
                           f"{where}: result {result} (errno {err}), {len(raws)} pieces "
                           f"for {len(dec.raws)}"):
        return None
    diffs = []
    for i, (it, raw) in enumerate(zip(items, raws)):
        cp = dec.cp.get(it.key)
        if cp is None:
            continue
        if raw == form.hex("NI", uin.unit(cp)):
            diffs.append((it.key, cp, None))
            continue
        codes = form.codes(raw, states[i] if states else "ascii")
        if codes != [iso_semantic(it.key)]:
            diffs.append((it.key, cp, single(codes)))
    return compare(check, diffs, lists.ONE_WAY_GROUPS, where, problems)


# --- nothing lost ---------------------------------------------------------------

# Random byte strings in a byte form: valid characters, illegal bytes,
# ill-formed and truncated sequences, mixed.  Characters of the one-way lists
# and text that reads as hex text are left out: neither can come back.

def one_way_keys(check):
    keys = set()
    for g in lists.ONE_WAY_GROUPS:
        if check in g.checks:
            for k in g.keys:
                keys.update(range(k[0], k[1] + 1) if isinstance(k, tuple) else [k])
    return keys


def random_utf8(rng):
    """(bytes, whether the last token is a truncated sequence)."""
    out, truncated = [], False
    for _ in range(rng.randint(1, 24)):
        kind = rng.random()
        truncated = False
        if kind < 0.25:
            out.append(bytes([rng.randrange(0x80)]))
        elif kind < 0.55:
            lo, hi = rng.choice([(0x3040, 0x30FF), (0x4E00, 0x9FA0), (0xFF61, 0xFF9F),
                                 (0x00A0, 0x04FF), (0x2000, 0x33FF), (0xE000, 0xE757)])
            out.append(chr(rng.randint(lo, hi)).encode())
        elif kind < 0.65:
            cp = rng.choice([rng.randrange(0xD800), rng.randrange(0xE000, 0x10000),
                             rng.randrange(0x10000, 0x110000)])
            out.append(chr(cp).encode())
        elif kind < 0.75:
            out.append(bytes([rng.randrange(0x80, 0x100)]))
        elif kind < 0.9:
            whole = chr(rng.choice([rng.randrange(0x80, 0x800), rng.randrange(0x4E00, 0x9FA0),
                                    rng.randrange(0x10000, 0x110000)])).encode()
            out.append(whole[:rng.randrange(1, len(whole))])
            truncated = True
        else:
            out.append(rng.choice([b"\xc0\x80", b"\xc1\xbf", b"\xe0\x80\x80", b"\xe0\x9f\xbf",
                                   b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xf0\x8f\xbf\xbf",
                                   b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xff", b"\xfe",
                                   b"\x80\xbf"]))
    return b"".join(out), truncated


def random_euc(rng):
    out, truncated = [], False
    for _ in range(rng.randint(1, 24)):
        kind = rng.random()
        truncated = False
        if kind < 0.25:
            out.append(bytes([rng.randrange(0x80)]))
        elif kind < 0.55:
            out.append(bytes([rng.randint(0xA1, 0xFE), rng.randint(0xA1, 0xFE)]))
        elif kind < 0.62:
            out.append(bytes([0x8E, rng.randint(0xA1, 0xDF)]))
        elif kind < 0.72:
            out.append(bytes([0x8F, rng.randint(0xA1, 0xFE), rng.randint(0xA1, 0xFE)]))
        elif kind < 0.8:
            out.append(bytes([rng.choice([rng.randint(0x80, 0x8D), rng.randint(0x90, 0xA0),
                                          0xFF])]))
        elif kind < 0.9:
            lead = rng.choice([0x8E, 0x8F, rng.randint(0xA1, 0xFE)])
            bad = rng.choice([rng.randrange(0x80), rng.randint(0x80, 0xA0), 0xFF])
            out.append(bytes([lead, bad] if lead != 0x8F or rng.random() < 0.5
                             else [lead, rng.randint(0xA1, 0xFE), bad]))
        else:
            lead = rng.choice([0x8E, 0x8F, rng.randint(0xA1, 0xFE)])
            out.append(bytes([lead, rng.randint(0xA1, 0xFE)] if lead == 0x8F and rng.random() < .5
                             else [lead]))
            truncated = True
    return b"".join(out), truncated


def random_pck(rng):
    out, truncated = [], False
    leads = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
    for _ in range(rng.randint(1, 24)):
        kind = rng.random()
        truncated = False
        if kind < 0.25:
            out.append(bytes([rng.randrange(0x80)]))
        elif kind < 0.35:
            out.append(bytes([rng.randint(0xA1, 0xDF)]))
        elif kind < 0.7:
            trail = rng.choice([rng.randint(0x40, 0x7E), rng.randint(0x80, 0xFC)])
            out.append(bytes([rng.choice(leads), trail]))
        elif kind < 0.8:
            out.append(bytes([rng.choice([0x80, 0xA0, 0xFD, 0xFE, 0xFF])]))
        elif kind < 0.9:
            bad = rng.choice([rng.randrange(0x40), 0x7F, 0xFD, 0xFE, 0xFF])
            out.append(bytes([rng.choice(leads), bad]))
        else:
            out.append(bytes([rng.choice(leads)]))
            truncated = True
    return b"".join(out), truncated


def utf8_codes(data):
    return {ord(ch) for ch in data.decode("utf-8", "replace")}


def euc_codes(data):
    codes, i = set(), 0
    while i < len(data):
        b = data[i]
        n = 1 if b < 0x80 else 3 if b == 0x8F else 2
        seq = data[i:i + n]
        if len(seq) == n and euc_well_formed(seq):
            codes.add(euc_code(seq))
            i += n
        else:
            i += 1
    return codes


def pck_codes(data):
    codes, i = set(), 0
    while i < len(data):
        b = data[i]
        if i + 1 < len(data) and b >= 0x80 and sjis_valid(b << 8 | data[i + 1]) \
                and not 0xA1 <= b <= 0xDF:
            codes.add(b << 8 | data[i + 1])
            i += 2
        else:
            codes.add(b)
            i += 1
    return codes


def utf8_incomplete(tail):
    try:
        tail.decode("utf-8")
    except UnicodeDecodeError as e:
        return e.reason == "unexpected end of data" and e.start == 0
    return False


SOURCES = {
    # form: (generator, characters read, whether a tail is incomplete)
    "UTF-8": (random_utf8, utf8_codes, utf8_incomplete),
    "eucJP": (random_euc, euc_codes,
              lambda t: t[:1] in (b"\x8e", b"\x8f") or 0xA1 <= t[0] <= 0xFE
              if len(t) == 1 else len(t) == 2 and t[0] == 0x8F and 0xA1 <= t[1] <= 0xFE),
    "PCK": (random_pck, pck_codes, lambda t: len(t) == 1 and sjis_lead(t[0])),
    "CP932": (random_pck, pck_codes, lambda t: len(t) == 1 and sjis_lead(t[0])),
}


def sjis_lead(b):
    return 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC


# (source, through, the round-trip lists whose keys are left out)
LOSSLESS_PAIRS = [
    ("UTF-8", "eucJP", "euc-encode-decode"),
    ("UTF-8", "PCK", "pck-encode-decode"),
    ("eucJP", "UTF-8", "euc-decode-encode"),
    ("PCK", "UTF-8", "pck-decode-encode"),
    ("eucJP", "UTF-32LE", "euc-decode-encode"),
    ("PCK", "UTF-32LE", "pck-decode-encode"),
    ("UTF-8", "wchar_t-eucJP", "euc-encode-decode"),
    ("UTF-8", "wchar_t-PCK", "pck-encode-decode"),
    ("UTF-8", "CP932", "cp932-encode-decode"),
    ("CP932", "UTF-8", "cp932-decode-encode"),
    ("CP932", "UTF-32LE", "cp932-decode-encode"),
]
STRINGS = 2500

# Between two Japanese codes: every byte source into every other Japanese
# form and back.  Left out are the source's own one-way codes and those
# whose characters the other form decodes to another character.
JAPANESE_LOSSLESS_PAIRS = [(source, through) for source in ("eucJP", "PCK", "CP932")
                           for through in JAPANESE if through != source]
SOURCE_ITEMS = {"eucJP": euc_items, "PCK": pck_items, "CP932": pck_items}


def japanese_excluded(moddir, source, through, problems):
    keys = one_way_keys(f"{family(source)}-decode-encode")
    drifts = one_way_keys(f"{family(through)}-encode-decode")
    dec = Decoded(moddir, source, "UTF-32LE", SOURCE_ITEMS[source](), problems)
    return keys | {code for code, cp in dec.cp.items() if cp in drifts}


def strings(source, excluded, seed, count):
    generate, characters, _ = SOURCES[source]
    rng = random.Random(seed)
    made = 0
    while made < count:
        data, truncated = generate(rng)
        if b"IL--" in data or b"NI--" in data or characters(data) & excluded:
            continue
        made += 1
        yield data, truncated


def cmd_lossless(moddir):
    problems = Problems()
    summary = []
    plan = [(source, through, one_way_keys(check)) for source, through, check in LOSSLESS_PAIRS]
    plan += [(source, through, japanese_excluded(moddir, source, through, problems))
             for source, through in JAPANESE_LOSSLESS_PAIRS]
    for n, (source, through, excluded) in enumerate(plan):
        there = Module(moddir, f"{source}_TO_{through}")
        back = Module(moddir, f"{through}_TO_{source}")
        incomplete = SOURCES[source][2]
        cut = hexed = 0
        splits = random.Random(n)
        for data, truncated in strings(source, excluded, 1000 + n, STRINGS):
            where = f"{source} -> {through} -> {source}: {data.hex(' ')}"
            r1, err, left, middle = there.convert(data, HEX_BOTH)
            # The same with the input split between calls anywhere.
            cuts = [splits.randrange(len(data) + 1) for _ in range(splits.randint(1, 3))]
            problems.expect(there.convert(data, HEX_BOTH, cuts) == (r1, err, left, middle),
                            f"{where}: split at {sorted(cuts)}, converts otherwise")
            tail = data[len(data) - left:] if r1 < 0 else b""
            if r1 < 0 and not problems.expect(err == errno.EINVAL and incomplete(tail),
                                              f"{where}: errno {err}, {left} bytes left"):
                continue
            cut += r1 < 0
            hexed += b"--" in middle or b"-\x00\x00\x00-" in middle
            r2, err, left, again = back.convert(middle, UNHEX_BOTH)
            problems.expect(r2 >= 0 and again + tail == data,
                            f"{where}: came back as {(again + tail).hex(' ')} "
                            f"(result {r2}, errno {err}) through {middle!r}")
        problems.expect(cut > 0 and hexed > STRINGS // 2,
                        f"{source} -> {through}: only {cut} strings ended inside a character "
                        f"and {hexed} had hex text")
        summary.append(f"{source} -> {through}: {cut} cut, {hexed} with hex text")
    problems += iso2022jp_lossless(moddir)
    return report(problems, f"{len(plan)} x {STRINGS} strings came back: "
                            + "; ".join(summary))


def jis_x0208_characters(moddir, problems):
    """The characters of JIS X 0208 rows 1-8 and 16-84, as eucJP decodes them."""
    items = [Item(code, bytes([code >> 8, code & 0xFF]), None)
             for row in list(range(0xA1, 0xA9)) + list(range(0xB0, 0xF5))
             for code in range(row << 8 | 0xA1, row << 8 | 0xFF)]
    dec = Decoded(moddir, "eucJP", "UTF-8", items, problems)
    return sorted(cp for cp in dec.cp.values() if cp is not None)


def iso2022jp_lossless(moddir):
    """UTF-8 -> ISO-2022-JP -> UTF-8: JIS X 0208 text comes back, and so does
    text with characters the output cannot carry and illegal bytes, through
    hex text and its restoration."""
    problems = Problems()
    pool = jis_x0208_characters(moddir, problems)
    # ESC is no text in ISO-2022-JP output (it has no mapping there).
    excluded = set(one_way_keys("iso2022jp-encode-decode")) | {0x1B}
    ascii_pool = [chr(b) for b in range(0x80) if b not in excluded]
    there = Module(moddir, "UTF-8_TO_ISO-2022-JP")
    back = Module(moddir, "ISO-2022-JP_TO_UTF-8")
    iso = FORMS["ISO-2022-JP"]
    rng = random.Random(2022)
    for n in range(2 * STRINGS):
        hexed = n % 2 == 1
        parts = []
        for _ in range(rng.randint(1, 30)):
            kind = rng.random()
            if kind < 0.35:
                parts.append(rng.choice(ascii_pool).encode())
            elif kind < 0.45:
                parts.append(b"\n")
            elif kind < 0.85 or not hexed:
                parts.append(chr(rng.choice(pool)).encode())
            elif kind < 0.95:
                cp = rng.choice([rng.randint(0xFF61, 0xFF9F), rng.randint(0x4E02, 0x4E0F),
                                 rng.randint(0x10000, 0x10FFFF), 0x2460, 0xE000])
                parts.append(chr(cp).encode())
            else:
                # Bytes that begin no UTF-8 sequence, so none is cut at the end.
                parts.append(bytes([rng.choice([rng.randint(0x80, 0xC1),
                                                rng.randint(0xF5, 0xFF)])]))
        data = b"".join(parts)
        if b"IL--" in data or b"NI--" in data or utf8_codes(data) & excluded:
            continue
        flags = (HEX_BOTH, UNHEX_BOTH) if hexed else (0, 0)
        where = f"UTF-8 -> ISO-2022-JP -> UTF-8 (flags {flags[0]:#x}): {data.hex(' ')}"
        r1, err, _, middle = there.convert(data, flags[0])
        cuts = [rng.randrange(len(data) + 1) for _ in range(rng.randint(1, 3))]
        problems.expect(there.convert(data, flags[0], cuts) == (r1, err, 0, middle),
                        f"{where}: split at {sorted(cuts)}, converts otherwise")
        raws, states = iso.split(middle)
        if not problems.expect(r1 >= 0 and (r1 == 0 or hexed) and set(states) == {"ascii"},
                               f"{where}: result {r1} (errno {err}), sets at the line "
                               f"feeds and the end {states} in {middle!r}"):
            continue
        r2, err, _, again = back.convert(middle, flags[1])
        problems.expect(r2 == 0 and again == data,
                        f"{where}: came back as {again.hex(' ')} (result {r2}, errno {err}) "
                        f"through {middle!r}")
    return problems


# --- Unicode to Unicode ------------------------------------------------------

# Where the modules and a peer differ, by (peer, code point): the family
# reads U+FFFE and U+FFFF as illegal units in UTF-16 and UTF-32 input (as its
# UTF-32 input always has: no stream carries them as text), glibc and
# Python as characters.  UTF-8 input carries them, as in iconv.
UNICODE_DIFFERENCES = {
    "noncharacter units": lambda source, cp: source != "UTF-8" and cp in (0xFFFE, 0xFFFF),
}


def listed_difference(source, cp):
    return any(rule(source, cp) for rule in UNICODE_DIFFERENCES.values())


def cmd_unicode(moddir):
    problems = Problems()
    sizes = []
    for source, uin in UNICODE_INPUTS.items():
        targets = {target: codec for target, codec in UNICODE_OUTPUT_CODECS.items()
                   if module_taken(f"{uin.module}_TO_{target}")}
        if not targets:
            continue
        glibc_from, python_from = UNICODE_PEER_NAMES[source]
        items = [uin.unit(cp) + uin.unit(LF) for cp in ENCODE_KEYS]
        data = uin.batch(ENCODE_KEYS)
        # What each code point reads as in Python: itself, or None when illegal.
        theirs = {}
        for cp, it in zip(ENCODE_KEYS, items):
            try:
                text = (uin.prefix + it).decode(python_from)
            except UnicodeDecodeError:
                text = None
            theirs[cp] = ord(text[0]) if text is not None and len(text) == 2 else None
        for target, codec in targets.items():
            where = f"{source} -> {target}"
            mod = Module(moddir, f"{uin.module}_TO_{target}")
            result, err, _, out = mod.convert(data, HEX_BOTH)
            if not problems.expect(result == 0, f"{where}: result {result} (errno {err})"):
                continue
            try:
                text = out.decode(codec)
            except UnicodeDecodeError as e:
                problems.append(f"{where}: Python's {codec} cannot read the output: {e}")
                continue
            # Byte for byte as Python writes the same text, mark and order included.
            problems.expect(text.encode(codec) == out,
                            f"{where}: the output is not what Python's {codec} writes")
            if target in ("UTF-16", "UTF-32"):
                problems.expect(out.startswith(codecs_mark(target)),
                                f"{where}: the output does not begin with a little-endian mark")
            pieces = text.split("\n")
            if not problems.expect(len(pieces) == len(ENCODE_KEYS) + 1,
                                   f"{where}: {len(pieces) - 1} pieces for {len(ENCODE_KEYS)}"):
                continue
            mine = {}
            for cp, piece in zip(ENCODE_KEYS, pieces):
                if piece == chr(cp):
                    mine[cp] = cp
                elif piece == "".join(f"IL--{b:02X}" for b in uin.unit(cp)):
                    mine[cp] = None
                else:
                    problems.append(f"{where}: U+{cp:04X} gave {piece!r}")
            diffs = 0
            for peer, their in (("python", theirs), ("glibc", glibc_reads(glibc_from, uin))):
                for cp in ENCODE_KEYS:
                    if mine.get(cp, 0) != their.get(cp) and cp in mine:
                        diffs += 1
                        problems.expect(listed_difference(source, cp),
                                        f"{where}: U+{cp:04X} reads as {mine[cp]} here, "
                                        f"as {their.get(cp)} in {peer}, not listed")
            sizes.append(diffs)
    problems.expect(sizes, "none of the Unicode forms' modules is among the modules taken")
    return report(problems, f"every Unicode form to every other: differences {sizes}, all listed")


def codecs_mark(target):
    return b"\xff\xfe" if target == "UTF-16" else b"\xff\xfe\x00\x00"


_GLIBC_READS = {}


def glibc_reads(glibc_from, uin):
    """What each code point of a Unicode input form reads as in glibc iconv
    (converted to UTF-32LE): itself, or None where glibc fails.  glibc
    starts again after each failed item, without the mark: a marked form is
    read in the order its mark chose, by name."""
    name = {b"\xff\xfe": "UTF-16LE", b"\xff\xfe\x00\x00": "UTF-32LE"}.get(uin.prefix, glibc_from)
    key = (name, uin.unit(0x10000))
    if key not in _GLIBC_READS:
        batch = GlibcBatch("UTF-32LE", name)
        items = [uin.unit(cp) + uin.unit(LF) for cp in ENCODE_KEYS]
        codes = batch.convert_items(items, FORMS["UTF-32LE"])
        _GLIBC_READS[key] = {cp: single(got) for cp, got in zip(ENCODE_KEYS, codes)}
    return _GLIBC_READS[key]


def main(argv):
    commands = {"peer": (cmd_peer, 2), "roundtrip": (cmd_roundtrip, 1),
                "lossless": (cmd_lossless, 1), "unicode": (cmd_unicode, 1)}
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
    except PeerGaveSeveral as e:
        print(f"FAILED: {e}")
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
