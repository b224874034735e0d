"""What the end-to-end checks of the family share: a ctypes driver for the
modules, batch drivers for the peer converters, and the forms the checks
convert in.

Everything is converted in batches: one call over a list of items, each
item followed by a line feed, so that the output splits back into one
piece per item.  A piece is read back as a list of codes in the output
form's own terms (see Form), so that a character, hex text and anything
else can be told apart.
"""

import bisect
import codecs
import ctypes
import ctypes.util
import errno
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "kit", "tables"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "modules"))
import family_def  # noqa: E402
import family_table_lists as lists  # noqa: E402,F401  (re-exported)
from family_tables_test import euc_bytes, euc_code, pck_bytes  # noqa: E402,F401

SKIP = 77
LF = 0x0A
ESC = 0x1B

BHV_ILSEQ_HEX = 0x0200
BHV_ILSEQ_UNHEX = 0x0400
BHV_NONID_HEX = 0x1000
BHV_NONID_UNHEX = 0x2000
HEX_BOTH = BHV_ILSEQ_HEX | BHV_NONID_HEX
UNHEX_BOTH = BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX

FAILED = ctypes.c_size_t(-1).value


class Skip(Exception):
    pass


class Problems(list):
    """Problems found by a check, printed at the end; the check fails when
    there is any."""

    def expect(self, condition, message):
        if not condition:
            self.append(message)
        return condition


def report(problems, summary, limit=60):
    for p in problems[:limit]:
        print(p)
    if len(problems) > limit:
        print(f"... and {len(problems) - limit} more")
    if problems:
        print(f"FAILED: {len(problems)} problems")
        return 1
    print(summary)
    return 0


# --- the modules ------------------------------------------------------------

_REPRESENTATIVE = os.path.join(HERE, "..", "support", "representative_modules.txt")


def module_taken(name):
    """Whether a check over the whole family takes the module NAME in this
    run: every module, or under the sanitizers (ICV_TEST_REPRESENTATIVE=1)
    those of tests/support/representative_modules.txt."""
    if os.environ.get("ICV_TEST_REPRESENTATIVE") != "1":
        return True
    if not hasattr(module_taken, "names"):
        with open(_REPRESENTATIVE, encoding="ascii") as f:
            module_taken.names = {line.strip() for line in f
                                  if line.strip() and not line.startswith("#")}
    return name in module_taken.names


_PP = ctypes.POINTER(ctypes.c_void_p)
_SP = ctypes.POINTER(ctypes.c_size_t)


class Module:
    """One conversion module, opened afresh for every conversion."""

    def __init__(self, moddir, name):
        path = os.path.join(moddir, f"{name}.so")
        self.name = name
        self.lib = ctypes.CDLL(path, use_errno=True)
        self.lib._icv_open_attr.restype = ctypes.c_void_p
        self.lib._icv_open_attr.argtypes = [ctypes.c_int, ctypes.c_void_p]
        self.lib._icv_iconv.restype = ctypes.c_size_t
        self.lib._icv_iconv.argtypes = [ctypes.c_void_p, _PP, _SP, _PP, _SP]
        self.lib._icv_close.argtypes = [ctypes.c_void_p]
        self.lib._icv_close.restype = None

    def convert(self, data, flags=0, cuts=()):
        """Converts `data` on one descriptor, then resets into the output.
        Without cuts it is one call; with cuts (offsets into data) each call
        ends at the next cut, and a unit that a cut splits (EINVAL) is given
        again with the next piece, as a caller streaming the input would.
        Returns (result, errno, bytes left, output): the last call's count
        or -1, its errno (0 on success), and what it left unconsumed."""
        cd = self.lib._icv_open_attr(flags, None)
        if cd is None or cd == ctypes.c_void_p(-1).value:
            raise SystemExit(f"{self.name}: _icv_open_attr({flags:#x}) failed")
        try:
            room = 32 * len(data) + 64
            inbuf = ctypes.create_string_buffer(bytes(data), len(data) + 1)
            outbuf = ctypes.create_string_buffer(room)
            base = ctypes.addressof(inbuf)
            ip = ctypes.c_void_p(base)
            op = ctypes.c_void_p(ctypes.addressof(outbuf))
            ol = ctypes.c_size_t(room)
            ends = sorted(set(cuts) | {len(data)})
            for n, end in enumerate(ends):
                il = ctypes.c_size_t(end - (ip.value - base))
                ctypes.set_errno(0)
                r = self.lib._icv_iconv(cd, ctypes.byref(ip), ctypes.byref(il),
                                        ctypes.byref(op), ctypes.byref(ol))
                if r != FAILED:
                    continue
                err = ctypes.get_errno()
                if err == errno.E2BIG:
                    raise SystemExit(f"{self.name}: output room of {room} bytes ran out")
                if err == errno.EINVAL and n + 1 < len(ends):
                    continue
                return -1, err, il.value, ctypes.string_at(outbuf, room - ol.value)
            if self.lib._icv_iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol)) == FAILED:
                raise SystemExit(f"{self.name}: the reset failed")
            return r, 0, 0, ctypes.string_at(outbuf, room - ol.value)
        finally:
            self.lib._icv_close(cd)


# --- hex text ---------------------------------------------------------------

def hex_codes(prefix, data):
    """The codes of the hex texts of `data`'s bytes, as characters."""
    return [ord(ch) for b in data for ch in f"{prefix}--{b:02X}"]


def hex_bytes(prefix, data):
    return "".join(f"{prefix}--{b:02X}" for b in data).encode("ascii")


# --- output forms -----------------------------------------------------------
#
# codes(piece) reads the output of one item as a list of codes: code points
# for the Unicode forms, EUC16 codes for the eucJP forms, Shift_JIS codes for
# the PCK forms, and for ISO-2022-JP EUC16 codes by set with JIS X 0201
# Roman's two letters of its own as 0x10000 | byte.  ASCII is its own code in
# every form, so hex text reads the same everywhere.  A byte or value that
# begins no character of the form reads as BAD | its value.

BAD = 0x40000000


def eucwchar_value(code):
    """The eucwchar value of an EUC16 code (0x1080-0x10FF: the 8-bit byte)."""
    if code <= 0x7F:
        return code
    if 0x1080 <= code <= 0x10FF:
        return code & 0xFF
    if code <= 0xFF:
        return 0x10000000 | (code & 0x7F)
    hi, lo = (code >> 8) & 0x7F, code & 0x7F
    return (0x30000000 if code & 0x80 else 0x20000000) | hi << 7 | lo


def eucwchar_code(value):
    """The EUC16 code of an eucwchar value, or BAD | value."""
    cs, hi, lo = value & 0x30000000, (value >> 7) & 0x7F, value & 0x7F
    # What a writer composes has nothing beside the set and the two fields.
    rest_zero = value & ~0x30003FFF == 0
    if cs == 0 and value <= 0xFF:
        return value if value <= 0x7F else 0x1000 | value
    if cs == 0x10000000 and rest_zero and hi == 0 and 0x21 <= lo <= 0x7E:
        return 0x80 | lo
    if cs in (0x30000000, 0x20000000) and rest_zero \
            and 0x21 <= hi <= 0x7E and 0x21 <= lo <= 0x7E:
        return (0x8080 if cs == 0x30000000 else 0x8000) | hi << 8 | lo
    return BAD | value


def sjis_valid(code):
    if code <= 0x7F or 0xA1 <= code <= 0xDF:
        return True
    lead, trail = code >> 8, code & 0xFF
    return (0x81 <= lead <= 0x9F or 0xE0 <= lead <= 0xFC) and \
        (0x40 <= trail <= 0x7E or 0x80 <= trail <= 0xFC)


def pckwchar_value(code):
    """The pckwchar value of a well-formed Shift_JIS code."""
    if code <= 0xFF:
        return code
    return code - 0x8040 if code <= 0x9FFC else code - 0xC083


def pckwchar_code(value):
    if value <= 0x7F or 0xA1 <= value <= 0xDF:
        return value
    if 0x0100 <= value <= 0x1FBC:
        code = value + 0x8040
    elif 0x1FBD <= value <= 0x3C79:
        code = value + 0xC083
    else:
        return BAD | value
    return code if sjis_valid(code) else BAD | value


def euc_tokens(piece):
    out, i = [], 0
    while i < len(piece):
        b = piece[i]
        n = 1 if b < 0x80 else 3 if b == 0x8F else 2 if b == 0x8E or 0xA1 <= b <= 0xFE else 0
        seq = piece[i:i + n]
        ok = n > 0 and len(seq) == n and all(0xA1 <= t <= 0xFE for t in seq[1:])
        # A lone 8-bit byte reads as 0x1000 | byte, as the EUC16 codes have it.
        out.append(euc_code(seq) if ok else 0x1000 | b if n != 1 and b >= 0x80 else BAD | b)
        i += n if ok else 1
    return out


def pck_tokens(piece):
    out, i = [], 0
    while i < len(piece):
        b = piece[i]
        if b < 0x80 or 0xA1 <= b <= 0xDF:
            out.append(b)
            i += 1
        elif i + 1 < len(piece) and sjis_valid(b << 8 | piece[i + 1]):
            out.append(b << 8 | piece[i + 1])
            i += 2
        else:
            # A lone 8-bit byte reads as itself, as the Shift_JIS codes have it.
            out.append(b)
            i += 1
    return out


ROMAN = 0x10000
ISO_SETS = {  # the bytes after ESC: the set they designate
    b"(B": "ascii", b"(J": "roman", b"(I": "kana",
    b"$@": "x0208", b"$B": "x0208", b"$(B": "x0208", b"$(D": "x0212",
}
ISO_DESIGNATION = re.compile(rb"\x1b(\(B|\(J|\(I|\$@|\$B|\$\(B|\$\(D)")


def iso2022jp_tokens(piece, state):
    """The codes of ISO-2022-JP bytes read from the set `state` on."""
    out, i = [], 0
    while i < len(piece):
        b = piece[i]
        if b == ESC:
            m = ISO_DESIGNATION.match(piece, i)
            if m:
                state = ISO_SETS[m.group(1)]
                i = m.end()
            else:
                # An ESC that designates nothing is the ASCII control.
                out.append(b)
                i += 1
        elif b <= 0x20 or b == 0x7F or state == "ascii":
            out.append(b if b < 0x80 else BAD | b)
            i += 1
        elif state == "roman":
            out.append(ROMAN | b if b in (0x5C, 0x7E) else b if b < 0x80 else BAD | b)
            i += 1
        elif state == "kana":
            out.append(0x80 | b if 0x21 <= b <= 0x5F else BAD | b)
            i += 1
        elif i + 1 < len(piece) and 0x21 <= b <= 0x7E and 0x21 <= piece[i + 1] <= 0x7E:
            out.append((b << 8 | piece[i + 1]) | (0x8080 if state == "x0208" else 0x8000))
            i += 2
        else:
            out.append(BAD | b)
            i += 1
    return out


class Form:
    """An output (or input) form: its line feed, how its output splits into
    one raw piece per item, how a piece reads as codes, and how ASCII text
    (hex text, '?') is written in it."""

    def __init__(self, name, wide=False, tokens=None, iso=False):
        self.name, self.wide, self.iso = name, wide, iso
        self.separator = struct.pack("<I", LF) if wide else b"\n"
        self._tokens = tokens
        self._hex = {p: [self.text(hex_bytes(p, [b])) for b in range(256)] for p in ("IL", "NI")}

    def split(self, out):
        """(raw pieces, the set each piece begins in, or None)."""
        if not self.wide:
            raws = out.split(b"\n")
        elif len(out) % 4:
            return [out], None
        else:
            units = memoryview(out).cast("I")
            cuts = [i for i, u in enumerate(units) if u == LF]
            raws, begin = [], 0
            for i in cuts:
                raws.append(out[begin:4 * i])
                begin = 4 * i + 4
            raws.append(out[begin:])
        if not self.iso:
            return raws, None
        states, state = [], "ascii"
        for raw in raws:
            states.append(state)
            if ESC in raw:
                found = ISO_DESIGNATION.findall(raw)
                if found:
                    state = ISO_SETS[found[-1]]
        states.append(state)
        return raws, states

    def codes(self, raw, state="ascii"):
        if self.iso:
            return iso2022jp_tokens(raw, state)
        if self.wide:
            if len(raw) % 4:
                return [BAD]
            return [self._tokens(u) for u in memoryview(raw).cast("I")]
        return self._tokens(raw)

    def pieces(self, out):
        """The code list of every piece."""
        raws, states = self.split(out)
        if states is None:
            return [self.codes(r) for r in raws]
        return [self.codes(r, s) for r, s in zip(raws, states)]

    def char(self, cp):
        """One code point as a Unicode output form writes it."""
        return struct.pack("<I", cp) if self.wide else chr(cp).encode("utf-8")

    def text(self, ascii_text):
        """ASCII text as this form writes it (in ISO-2022-JP, from ASCII)."""
        data = ascii_text.encode("ascii") if isinstance(ascii_text, str) else ascii_text
        if self.wide:
            return b"".join(struct.pack("<I", b) for b in data)
        return data

    def hex(self, prefix, data):
        """The hex text of `data`'s bytes."""
        table = self._hex[prefix]
        return b"".join(table[b] for b in data)


class CodecForm(Form):
    """A Unicode output form read through Python's codec: the whole output
    (its mark, for UTF-16 and UTF-32), then each piece in the order the
    output is written."""

    def __init__(self, name, codec, piece_codec):
        self.codec, self.piece_codec = codec, piece_codec
        super().__init__(name)
        self.separator = "\n".encode(piece_codec)

    def split(self, out):
        try:
            text = out.decode(self.codec)
        except UnicodeDecodeError:
            return [out], None
        return [t.encode(self.piece_codec, "surrogatepass") for t in text.split("\n")], None

    def codes(self, raw, state="ascii"):
        try:
            return [ord(ch) for ch in raw.decode(self.piece_codec)]
        except UnicodeDecodeError:
            return [BAD]

    def text(self, ascii_text):
        data = ascii_text.decode("ascii") if isinstance(ascii_text, bytes) else ascii_text
        return data.encode(self.piece_codec)

    def char(self, cp):
        return chr(cp).encode(self.piece_codec)


def _utf8_tokens(raw):
    try:
        return [ord(ch) for ch in raw.decode("utf-8")]
    except UnicodeDecodeError:
        return [BAD]


if sys.byteorder != "little":
    raise SystemExit("these checks read 4-byte units in the host's order, little-endian")

FAMILY_CODES = {c.name: (c.unit, c.unicode) for c in family_def.read()[0]}
FAMILY_PAIRS = family_def.read()[1]

FORMS = {
    "eucJP": Form("eucJP", tokens=euc_tokens),
    "PCK": Form("PCK", tokens=pck_tokens),
    "CP932": Form("CP932", tokens=pck_tokens),
    "wchar_t-eucJP": Form("wchar_t-eucJP", wide=True, tokens=eucwchar_code),
    "wchar_t-PCK": Form("wchar_t-PCK", wide=True, tokens=pckwchar_code),
    "ISO-2022-JP": Form("ISO-2022-JP", iso=True),
    "UTF-8": Form("UTF-8", tokens=_utf8_tokens),
    "UTF-32LE": Form("UTF-32LE", wide=True, tokens=lambda u: u if u <= 0x10FFFF else BAD | u),
    "UTF-32BE": CodecForm("UTF-32BE", "utf-32-be", "utf-32-be"),
    "UTF-32": CodecForm("UTF-32", "utf-32", "utf-32-le"),
    "UTF-16LE": CodecForm("UTF-16LE", "utf-16-le", "utf-16-le"),
    "UTF-16BE": CodecForm("UTF-16BE", "utf-16-be", "utf-16-be"),
    "UTF-16": CodecForm("UTF-16", "utf-16", "utf-16-le"),
}


# --- Unicode input ----------------------------------------------------------

class UnicodeInput:
    """A Unicode input form: the module name it is converted from, how one
    code point is written, and what precedes the text."""

    def __init__(self, module, unit, prefix=b""):
        self.module, self.unit, self.prefix = module, unit, prefix

    def batch(self, cps):
        sep = self.unit(LF)
        return self.prefix + b"".join(self.unit(cp) + sep for cp in cps)


def _utf8(cp):
    return chr(cp).encode("utf-8", "surrogatepass")


def _utf16(cp, order):
    """One code point in 2-byte units; a surrogate code point as one unit."""
    if cp > 0xFFFF:
        return struct.pack(order + "2H", 0xD800 | (cp - 0x10000) >> 10, 0xDC00 | (cp & 0x3FF))
    return struct.pack(order + "H", cp)


UNICODE_INPUTS = {
    "UTF-8": UnicodeInput("UTF-8", _utf8),
    "UTF-32LE": UnicodeInput("UTF-32LE", lambda cp: struct.pack("<I", cp)),
    "UTF-32BE": UnicodeInput("UTF-32BE", lambda cp: struct.pack(">I", cp)),
    # UTF-32 with a little-endian byte-order mark, and without one (big-endian).
    "UTF-32/BOM": UnicodeInput("UTF-32", lambda cp: struct.pack("<I", cp), codecs.BOM_UTF32_LE),
    "UTF-32": UnicodeInput("UTF-32", lambda cp: struct.pack(">I", cp)),
    "UTF-16LE": UnicodeInput("UTF-16LE", lambda cp: _utf16(cp, "<")),
    "UTF-16BE": UnicodeInput("UTF-16BE", lambda cp: _utf16(cp, ">")),
    # UTF-16 with a little-endian byte-order mark, and without one (big-endian).
    "UTF-16/BOM": UnicodeInput("UTF-16", lambda cp: _utf16(cp, "<"), codecs.BOM_UTF16_LE),
    "UTF-16": UnicodeInput("UTF-16", lambda cp: _utf16(cp, ">")),
}

# How glibc iconv and Python name each Unicode input form.  Without a mark
# the family reads UTF-16 and UTF-32 big-endian, as Unicode has it; glibc
# and Python read them in the host's order, so those are compared through
# the big-endian names.
UNICODE_PEER_NAMES = {
    "UTF-8": ("UTF-8", "utf-8"),
    "UTF-32LE": ("UTF-32LE", "utf-32-le"),
    "UTF-32BE": ("UTF-32BE", "utf-32-be"),
    "UTF-32/BOM": ("UTF-32", "utf-32"),
    "UTF-32": ("UTF-32BE", "utf-32-be"),
    "UTF-16LE": ("UTF-16LE", "utf-16-le"),
    "UTF-16BE": ("UTF-16BE", "utf-16-be"),
    "UTF-16/BOM": ("UTF-16", "utf-16"),
    "UTF-16": ("UTF-16BE", "utf-16-be"),
}

# Python's codec of each Unicode output form: UTF-16 and UTF-32 begin with
# a mark and are little-endian, as the family writes them.
UNICODE_OUTPUT_CODECS = {
    "UTF-8": "utf-8", "UTF-16LE": "utf-16-le", "UTF-16BE": "utf-16-be", "UTF-16": "utf-16",
    "UTF-32LE": "utf-32-le", "UTF-32BE": "utf-32-be", "UTF-32": "utf-32",
}


def legal_unicode_input(name, cp):
    """Whether a code point is legal in a Unicode input form: U+FFFE and
    U+FFFF are illegal units in UTF-16 and UTF-32."""
    if 0xD800 <= cp <= 0xDFFF or cp > 0x10FFFF:
        return False
    return name == "UTF-8" or cp not in (0xFFFE, 0xFFFF)


# Code points converted: the BMP and a sample above it.
SUPPLEMENTARY = sorted(set(range(0x10000, 0x110000, 0x1003)) | {0x10FFFF, 0x1F600, 0x20B9F})
ENCODE_KEYS = [cp for cp in range(0x10000) if cp != LF] + SUPPLEMENTARY


# --- peers ------------------------------------------------------------------

class GlibcBatch:
    """One glibc iconv descriptor that converts a list of items in as few
    calls as it can: an item that fails is None and the conversion goes on
    with the next one, from the initial state."""

    def __init__(self, tocode, fromcode):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        libc.iconv.restype = ctypes.c_size_t
        libc.iconv.argtypes = [ctypes.c_void_p, _PP, _SP, _PP, _SP]
        libc.iconv_close.argtypes = [ctypes.c_void_p]
        self.libc = libc
        self.cd = libc.iconv_open(tocode.encode(), fromcode.encode())
        if self.cd is None or self.cd == ctypes.c_void_p(-1).value:
            raise Skip(f"glibc iconv has no {fromcode} -> {tocode}")

    def convert_items(self, items, form):
        """Converts items (bytes, each ending in the input's line feed);
        gives one code list per item (None where the peer fails), read in
        `form`."""
        data = b"".join(items)
        starts = [0]
        for it in items:
            starts.append(starts[-1] + len(it))
        inbuf = ctypes.create_string_buffer(data, len(data) + 1)
        room = 16 * len(data) + 64
        outbuf = ctypes.create_string_buffer(room)
        base = ctypes.addressof(inbuf)
        results = [None] * len(items)
        first = 0
        while first < len(items):
            self.libc.iconv(self.cd, None, None, None, None)
            ip = ctypes.c_void_p(base + starts[first])
            il = ctypes.c_size_t(len(data) - starts[first])
            op = ctypes.c_void_p(ctypes.addressof(outbuf))
            ol = ctypes.c_size_t(room)
            r = self.libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il),
                                ctypes.byref(op), ctypes.byref(ol))
            if r == FAILED:
                if ctypes.get_errno() == errno.E2BIG:
                    raise SystemExit(f"glibc iconv: output room of {room} bytes ran out")
                failed_at = bisect.bisect_right(starts, len(data) - il.value) - 1
            else:
                failed_at = len(items)
                self.libc.iconv(self.cd, None, None, ctypes.byref(op), ctypes.byref(ol))
            pieces = form.pieces(ctypes.string_at(outbuf, room - ol.value))
            results[first:failed_at] = pieces[:failed_at - first]
            first = failed_at + 1
        return results


def python_codec(name):
    try:
        codecs.lookup(name)
    except LookupError:
        raise Skip(f"Python has no {name} codec")
    return name


def python_encode(codec, cp, form):
    try:
        data = chr(cp).encode(codec)
    except UnicodeEncodeError:
        return None
    return form.pieces(data)[0]


def python_decode(codec, data):
    try:
        return [ord(ch) for ch in data.decode(codec)]
    except UnicodeDecodeError:
        return None


def single(codes):
    """The one code of a code list, None for none (or no list)."""
    return codes[0] if codes is not None and len(codes) == 1 else None
