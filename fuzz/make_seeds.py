#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<harness>/.

The harnesses read their input through libFuzzer's FuzzedDataProvider, which
takes byte strings from the front of the input and integers from the back
(each integer little-endian, the first one taken standing last).  Seed
builds an input in that layout, so each seed below reads as the plan it
describes.  Run it again after changing what a harness reads.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "modules"))
import family_def  # noqa: E402

I32 = (-(1 << 31), (1 << 31) - 1)
U8 = (0, 255)

BHV_IGNORE_NUL = 0x0001
BHV_REPLACE_INVALID = 0x0002
BHV_ILSEQ_DISCARD = 0x0100
BHV_ILSEQ_HEX = 0x0200
BHV_ILSEQ_UNHEX = 0x0400
BHV_NONID_DISCARD = 0x0800
BHV_NONID_HEX = 0x1000
BHV_NONID_UNHEX = 0x2000
BHV_NONID_TRANSLIT = 0x4000


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = []

    def int(self, value, lo, hi):
        span, raw, width = hi - lo, value - lo, 0
        while width < 8 and span >> (8 * width) > 0:
            width += 1
        self.back.append(raw.to_bytes(width, "little") if width else b"")
        return self

    def i32(self, v):
        return self.int(v, *I32)

    def u8(self, v):
        return self.int(v, *U8)

    def bool(self, v):
        return self.u8(1 if v else 0)

    def data(self, b):
        self.front += b
        return self

    def build(self):
        return bytes(self.front) + b"".join(reversed(self.back))


def utf32(text):
    return text.encode("utf-32-le")


def units(*values):
    return b"".join(struct.pack("<I", v) for v in values)


JAPANESE = utf32("漢字とかなカナ、ｶﾀｶﾅ。ABC ①Ⅰ\u2252\uff5e\u00a5\u203e")
UNMAPPED = utf32("\u00a0\u2014\ufeff\ufffd") + units(0x1F600, 0xE758, 0x10FFFF)
ILLEGAL = units(0xD800, 0xDFFF, 0xFFFE, 0xFFFF, 0x110000, 0xFFFE0000)
HEX_TEXT = utf32("IL--4ANI--41IL--4aNI--G1IL--")


def iconv_seeds():
    def seed(flags, payload, plan):
        s = Seed().i32(flags).int(len(payload), 0, 4096).data(payload)
        for op, piece, rooms in plan:
            s.u8(op).int(piece, 0, 64)
            for room in rooms:
                s.int(room, 0, 128)
        return s.build()

    whole = [(0, 0, [128] * 8)]
    return {
        "japanese": seed(0, JAPANESE, whole),
        "japanese-split": seed(0, JAPANESE, [(0, 7, [128]), (0x80, 5, [128]), (0x30, 9, [3, 128])]),
        "unmapped-hex": seed(BHV_NONID_HEX, UNMAPPED + JAPANESE, [(0, 10, [8, 0, 96]), (0, 0, [40] * 8)]),
        "unmapped-discard": seed(BHV_NONID_DISCARD | BHV_NONID_TRANSLIT, UNMAPPED, whole),
        "illegal-fail": seed(0, JAPANESE[:8] + ILLEGAL + JAPANESE[:8], whole),
        "illegal-hex": seed(BHV_ILSEQ_HEX | BHV_REPLACE_INVALID, ILLEGAL + b"\x41\x00", [(0, 0, [50, 100] * 4)]),
        "illegal-replace": seed(BHV_REPLACE_INVALID, ILLEGAL + b"\x41", [(0xC0, 12, [4, 8]), (0, 0, [16] * 8)]),
        "restore-hex": seed(BHV_ILSEQ_UNHEX, HEX_TEXT, [(0, 0, [3, 4, 128])]),
        "restore-split": seed(BHV_NONID_UNHEX, HEX_TEXT, [(0, 21, [128]), (0, 0, [128])]),
        "tail": seed(0, JAPANESE[:12] + b"\x42\x30", [(0, 13, [128]), (0, 0, [128])]),
        "stray-bits": seed(-0x7FFF0000 | BHV_NONID_HEX, UNMAPPED, whole),
    }


def iconvstr_seeds():
    def seed(flags, payload, ample=True, room=0):
        return Seed().i32(flags).bool(ample).int(room, 0, 256).data(payload).build()

    return {
        "japanese": seed(0, JAPANESE),
        "nul-stop": seed(0, utf32("A\0B")),
        "nul-ignored": seed(BHV_IGNORE_NUL, utf32("A\0B")),
        "tail": seed(0, utf32("A") + b"\x42\x00"),
        "tail-replaced": seed(BHV_REPLACE_INVALID, utf32("A") + b"\x42\x00"),
        "illegal": seed(0, utf32("AB") + ILLEGAL),
        "illegal-replaced": seed(BHV_REPLACE_INVALID | BHV_NONID_HEX, ILLEGAL + UNMAPPED),
        "small-room": seed(BHV_REPLACE_INVALID, JAPANESE + ILLEGAL, False, 10),
    }


def iconvctl_seeds():
    def seed(flags, steps):
        s = Seed().i32(flags).bool(False)
        for step in steps:
            if step[0] == "convert":
                _, payload, room = step
                s.u8(0).int(len(payload), 0, 32).data(payload).int(room, 0, 64)
            else:
                _, request, arg = step
                s.u8(0x80).u8(request + 1).i32(arg)
        return s.build()

    every = [("ctl", r, a) for r in range(0, 9) for a in (0, 1, -1)]
    return {
        "every-request": seed(BHV_NONID_HEX | BHV_REPLACE_INVALID, every),
        "discard-on-off": seed(
            BHV_IGNORE_NUL | BHV_REPLACE_INVALID | BHV_NONID_HEX,
            [("ctl", 5, 7), ("ctl", 2, 0), ("convert", UNMAPPED, 64), ("ctl", 5, 0), ("ctl", 1, 0),
             ("ctl", 4, BHV_ILSEQ_HEX), ("convert", ILLEGAL[:8], 64)]),
        "translit": seed(0, [("ctl", 4, BHV_NONID_TRANSLIT), ("ctl", 3, 0), ("ctl", 6, 1),
                             ("convert", UNMAPPED, 16), ("ctl", 4, -1), ("ctl", 1, 0)]),
    }


def helpers_seeds():
    def session(flags, replacement_pick, shift, little_endian, hist):
        return Seed().i32(flags).u8(replacement_pick).int(shift, 0, 2).bool(little_endian).bool(hist)

    def op(s, n):
        return s.int(n, 0, 9)

    seeds = {}

    s = session(BHV_ILSEQ_HEX | BHV_ILSEQ_UNHEX, 0, 0, True, False)
    for value in (0x30001222, 0x10000031, 0x20001821, 0x000000A4, 0x30005222, 0x80000049):
        op(s, 0).int(4, 0, 40).data(units(value)).int(96, 0, 200)
    op(s, 0).int(24, 0, 40).data(utf32("IL--41")).int(1, 0, 200)
    op(s, 1).int(4, 0, 40).data(units(0x1FBD)).int(0, 0, 200)
    op(s, 1).int(4, 0, 40).data(units(0xFFFFFFFF)).int(100, 0, 200)
    seeds["readers"] = s.build()

    s = session(BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX, 0, 0, True, False)
    op(s, 2).int(24, 0, 40).data(utf32("NI--A0")).int(1, 0, 200)
    op(s, 3).int(24, 0, 40).data(utf32("IL--4a")).int(1, 0, 200)
    op(s, 4).int(6, 0, 12).data(b"NI--FF").int(1, 0, 200)
    op(s, 4).int(6, 0, 12).data(b"IL--41").int(0, 0, 200)
    seeds["restore"] = s.build()

    s = session(BHV_NONID_HEX | BHV_ILSEQ_HEX, 9, 1, True, True)  # replacement U+FFFD
    # ESC & @ ESC $ B, then the failed byte: ESC $ B is replayed.
    history = b"\x1b\x26\x40\x1b\x24\x42\x41"
    likely = b"\x1b\x24\x28\x26\x40\x42\x44\x49\x4a\x4f\x50\x51"
    op(s, 8).u8(0).int(len(history), 0, 10)
    for b in history:
        if b in likely:
            s.bool(True).u8(likely.index(b))
        else:
            s.bool(False).i32(b)
    s.bool(True).int(4, 0, 11).int(0, 0, 3).int(0, 0, 2).int(200, 0, 200)
    for form in range(5):
        op(s, 5).int(form, 0, 4).int(0xA4, 0, 0x3FF).int(1, 0, 3).int(0, 0, 4).int(100 - form, 0, 200)
    for form in range(5):
        op(s, 6).int(form, 0, 4).int(1, 0, 4).data(b"\xf6").int(31, 0, 200)
    op(s, 7).int(0, 0, 2).int(4, 0, 8).data(b"\x00\xd8\x00\x00").int(4, -1, 4).int(200, 0, 200)
    op(s, 7).int(1, 0, 2).int(4, 0, 8).data(b"\x00\xf6\x01\x00").int(4, -1, 4).int(90, 0, 200)
    op(s, 9).i32(1).i32(0xA4).i32(0xA2).int(2, 0, (1 << 32) - 1)
    seeds["writers-history"] = s.build()
    return seeds


def host_input_seeds():
    sizes = [1, 2, 3, 4, 5, 7, 8, 23, 24, 25, 64, 100, 4096]

    def seed(flags, read_size, payload, explain=False):
        return (Seed().i32(flags).int(sizes.index(read_size), 0, len(sizes) - 1)
                .u8(0 if explain else 255).data(payload).build())

    restore = BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX
    return {
        "japanese": seed(0, 4096, JAPANESE, True),
        "japanese-bytewise": seed(0, 1, JAPANESE),
        "hex-split": seed(restore, 23, utf32("xIL--4ANI--") + HEX_TEXT),
        "hex-split-explain": seed(restore, 5, HEX_TEXT + utf32("IL--4"), True),
        "illegal": seed(0, 7, JAPANESE[:20] + ILLEGAL),
        "illegal-hex": seed(BHV_ILSEQ_HEX | BHV_NONID_HEX, 3, ILLEGAL + UNMAPPED, True),
        "tail": seed(0, 25, JAPANESE + b"\x42\x30"),
        "tail-replaced": seed(BHV_REPLACE_INVALID, 2, JAPANESE[:8] + b"\x42\x30\x00"),
        "empty": seed(0, 8, b""),
    }


# The modules of fuzz_family: every pair of the family's list.  A seed
# names its module first, then a NUL.
FAMILY_MODULES = family_def.module_names()

# Text every Japanese form encodes the same way, then what each form adds.
FAMILY_BASE = "漢字とかなカナ、東京。ABC 123\n日本語のテキスト\n"
FAMILY_UNICODE = FAMILY_BASE + "ｶﾀｶﾅ①Ⅰ丂髙〜￥‾\n"
FAMILY_UNMAPPED = "\u00a0\u2014\ufffd\U0001F600\uac00\ue758"


def euc_wide(euc):
    """eucJP bytes as eucwchar values: the code set in bits 28-29, the 7-bit bytes below."""
    values, i = [], 0
    while i < len(euc):
        b = euc[i]
        if b < 0x80:
            values.append(b)
            i += 1
        elif b == 0x8E:
            values.append(0x10000000 | (euc[i + 1] & 0x7F))
            i += 2
        elif b == 0x8F:
            values.append(0x20000000 | (euc[i + 1] & 0x7F) << 7 | (euc[i + 2] & 0x7F))
            i += 3
        else:
            values.append(0x30000000 | (b & 0x7F) << 7 | (euc[i + 1] & 0x7F))
            i += 2
    return units(*values)


def pck_wide(pck):
    """PCK bytes as pckwchar values: single bytes as themselves, lead and trail shifted down."""
    values, i = [], 0
    while i < len(pck):
        b = pck[i]
        if b < 0x80 or 0xA1 <= b <= 0xDF:
            values.append(b)
            i += 1
        else:
            code = b << 8 | pck[i + 1]
            values.append(code - 0x8040 if code <= 0x9FFC else code - 0xC083)
            i += 2
    return units(*values)


def family_inputs():
    """Per input form: valid text, illegal units, an incomplete tail, and hex text."""
    euc = (FAMILY_BASE.encode("euc_jp") + "ｶﾀｶﾅ".encode("euc_jp")
           + b"\xad\xa1\x8f\xb0\xa1\xa1\xc1\n")            # ① 丂 〜
    pck = FAMILY_BASE.encode("cp932") + "ｶﾀｶﾅ①髙".encode("cp932") + b"\xed\x40\n"
    iso = (FAMILY_BASE.encode("iso2022_jp") + b"\x1b(J\\~\x1b(I6@\x1b$@0!\x1b&@\x1b$B0!"
           + b"\x1b$(D0!\x1b$(Q!!\x1b(B\n")
    hex_ascii = "IL--4ANI--41xIL--4G"

    def utf32le(t):
        return t.encode("utf-32-le")

    def utf32be(t):
        return t.encode("utf-32-be")

    def utf16le(t):
        return t.encode("utf-16-le")

    def utf16be(t):
        return t.encode("utf-16-be")

    forms = {
        "UTF-8": (FAMILY_UNICODE.encode() + FAMILY_UNMAPPED.encode(),
                  b"\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\x80\xe3\x81A", b"\xe3\x81",
                  hex_ascii.encode()),
        "UTF-32LE": (utf32le(FAMILY_UNICODE + FAMILY_UNMAPPED),
                     units(0xD800, 0x110000, 0xFFFE), b"\x42\x30",
                     utf32le(hex_ascii)),
        "UTF-32BE": (utf32be(FAMILY_UNICODE + FAMILY_UNMAPPED),
                     struct.pack(">3I", 0xD800, 0x110000, 0xFFFE),
                     b"\x00\x00", utf32be(hex_ascii)),
        "UTF-32": (b"\xff\xfe\x00\x00" + utf32le(FAMILY_UNICODE + FAMILY_UNMAPPED),
                   units(0xDFFF, 0xFFFF), b"\x00\x00\x30",
                   b"\x00\x00\xfe\xff" + utf32be(hex_ascii)),
        "UTF-16LE": (utf16le(FAMILY_UNICODE + FAMILY_UNMAPPED),
                     struct.pack("<5H", 0xDC00, 0xD800, 0x41, 0xFFFE, 0xDFFF), b"\x3d\xd8\x00",
                     utf16le(hex_ascii)),
        "UTF-16BE": (utf16be(FAMILY_UNICODE + FAMILY_UNMAPPED),
                     struct.pack(">4H", 0xDE00, 0xD83D, 0xD800, 0xFFFF), b"\xd8",
                     utf16be(hex_ascii)),
        "UTF-16": (b"\xff\xfe" + utf16le(FAMILY_UNICODE + FAMILY_UNMAPPED),
                   struct.pack("<3H", 0xDBFF, 0x42, 0xDC00), b"\x3d\xd8",
                   b"\xfe\xff" + utf16be(hex_ascii)),
        "wchar_t-eucJP": (euc_wide(euc), units(0x30000000, 0x80000049, 0x0000FFFF, 0x000000A4),
                          b"\x22\xec", utf32le(hex_ascii)),
        "wchar_t-PCK": (pck_wide(pck), units(0x000000A0, 0x3C7A, 0x80000000, 0x013F), b"\x41",
                        utf32le(hex_ascii)),
        "eucJP": (euc, b"\x80\xa1\x41\x8e\xe0\x8f\xa1\x41\xff", b"\x8f\xa1", hex_ascii.encode()),
        "PCK": (pck, b"\x80\xa0\xfd\x81\x20\x85\x40", b"\x81", hex_ascii.encode()),
        # The Microsoft cells: 0x8160 is U+FF5E here, 0x8782 U+2116, 0xFA55 U+FFE4.
        "CP932": (pck + b"\x81\x60\x81\x61\x81\xca\x87\x82\xfa\x55\n",
                  b"\x80\xa0\xfd\x81\x20\x85\x40", b"\x81", hex_ascii.encode()),
        "ISO-2022-JP": (iso, b"\x1b(Z\x80\x1b$B0\n\x1b$B\x80\x1b(I\x7e\x1b(B",
                        b"\x1b$(", hex_ascii.encode()),
    }
    return forms


def family_seeds():
    def seed(module, flags, payload, plan, restore=False, final_room=7):
        s = (Seed().int(flags, 0, 0xFFFF).u8(1 if restore else 0)
             .int(len(payload), 0, 4096).data(payload))
        for op, piece, rooms in plan:
            s.u8(op).int(piece, 0, 64)
            for room in rooms:
                s.int(room, 0, 255)
        s.int(final_room, 0, 7)
        return module.encode() + b"\0" + s.build()

    whole = [(0, 0, [255] * 16)]
    # Cuts of every size, little room, resets with and without room for
    # ESC ( B, an empty call.
    split = [(0, 5, [2, 255]), (0x80 | 0x40 | 1, 3, [0, 7, 255]), (0x08, 7, [16, 255]),
             (0x80 | 0x20, 1, [255]), (0x80 | 2, 0, [9] * 12 + [255] * 8)]
    policies = BHV_ILSEQ_HEX | BHV_NONID_HEX
    seeds = {}
    forms = family_inputs()
    for module in FAMILY_MODULES:
        text, illegal, tail, hex_text = forms[module.split("_TO_")[0]]
        seeds[f"{module}-text"] = seed(module, 0, text, whole)
        seeds[f"{module}-text-split"] = seed(module, 0, text, split, final_room=1)
        seeds[f"{module}-illegal"] = seed(module, 0, text[:16] + illegal + text[:8], whole)
        seeds[f"{module}-hex"] = seed(module, policies, illegal + text + tail, split)
        seeds[f"{module}-replace"] = seed(module, BHV_REPLACE_INVALID | BHV_NONID_DISCARD,
                                          illegal + text[:12] + tail, split)
        seeds[f"{module}-restore"] = seed(module, BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX | BHV_NONID_HEX,
                                          hex_text + text[:8] + hex_text, split, restore=True)
    return seeds


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    sets = {
        "fuzz_iconv": iconv_seeds(),
        "fuzz_iconvstr": iconvstr_seeds(),
        "fuzz_iconvctl": iconvctl_seeds(),
        "fuzz_helpers": helpers_seeds(),
        "fuzz_host_input": host_input_seeds(),
        "fuzz_family": family_seeds(),
    }
    for harness, seeds in sets.items():
        d = os.path.join(root, harness)
        os.makedirs(d, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
