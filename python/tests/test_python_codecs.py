"""icv.decode and icv.encode against Python's own codecs: equal wherever
they agree, and the differences listed."""

import os
import sys

import pytest

import icv
from conftest import REPO

sys.path.insert(0, os.path.join(REPO, "tests", "kit", "tables"))
import family_table_lists as lists  # noqa: E402


def two_byte(leads, trails):
    return [bytes([a, b]) for a in leads for b in trails]


EUC = two_byte(range(0xA1, 0xFF), range(0xA1, 0xFF))
SJIS_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))
SJIS = two_byte(list(range(0x81, 0xA0)) + list(range(0xE0, 0xF0)), SJIS_TRAILS)
CP932 = two_byte(list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)), SJIS_TRAILS)

# Where PCK is not code page 932: the characters the Microsoft tables map
# elsewhere (family_table_lists.MS_PCK to MS_WIN instead of MS_JIS), and the
# wave dash, U+301C in JIS X 0208 and U+FF5E in code page 932.
CP932_DIFFERS = {bytes.fromhex(f"{c:04X}"): chr(u) for c, u in zip(lists.MS_PCK, lists.MS_JIS)}
CP932_DIFFERS[b"\x81\x60"] = "\u301c"

# Characters PCK takes one way only: into the codes of CP932_DIFFERS.
ONE_WAY = {chr(u) for u in lists.MS_WIN} | {"\uff5e"}

CASES = [("eucJP", "euc_jp", EUC, {}), ("PCK", "shift_jis", SJIS, {}),
         ("PCK", "cp932", CP932, CP932_DIFFERS)]


@pytest.mark.parametrize("code,peer,units,differs", CASES, ids=[c[1] for c in CASES])
def test_every_two_byte_code(code, peer, units, differs):
    got = {}
    for b in units:
        try:
            theirs = b.decode(peer)
        except UnicodeDecodeError:
            continue
        ours = icv.decode(b, code)
        if ours != theirs:
            got[b] = ours
        elif peer != "cp932":
            assert icv.encode(theirs, code) == theirs.encode(peer) == b
        elif theirs not in ONE_WAY:
            # Code page 932's duplicate codes come back as one of them.
            assert icv.decode(icv.encode(theirs, code), code) == theirs
    assert got == differs


def test_iso2022jp_rows_as_python():
    # Each JIS X 0208 code in its own designation, a line of them at a time.
    for row in range(0x21, 0x75):
        data = b"".join(b"\x1b$B" + bytes([row, c]) + b"\x1b(B" for c in range(0x21, 0x7F))
        try:
            theirs = data.decode("iso2022_jp")
        except UnicodeDecodeError:
            continue
        assert icv.decode(data, "ISO-2022-JP", "replace") == theirs


@pytest.mark.parametrize("code,peer", [("eucJP", "euc_jp"), ("PCK", "shift_jis"),
                                       ("ISO-2022-JP", "iso2022_jp")])
def test_text_as_python(code, peer):
    text = "日本語のテキスト、ひらがなとカタカナ。\nASCII too.\n" * 50
    assert icv.encode(text, code) == text.encode(peer)
    assert icv.decode(text.encode(peer), code) == text


# Error positions: the unit Python's codec reports, where both see it.
BAD = [("eucJP", "euc_jp", b"AB\xa1"), ("eucJP", "euc_jp", b"A\xa1A"),
       ("eucJP", "euc_jp", b"\xa4\xa2\xff\xa4\xa2"), ("PCK", "shift_jis", b"\x82\xa0\x82"),
       ("PCK", "shift_jis", b"A\xfd\x82\xa0"), ("PCK", "shift_jis", b"\x81\x20")]


@pytest.mark.parametrize("code,peer,data", BAD)
def test_decode_error_position(code, peer, data):
    with pytest.raises(UnicodeDecodeError) as theirs:
        data.decode(peer)
    with pytest.raises(UnicodeDecodeError) as ours:
        icv.decode(data, code)
    assert (ours.value.start, ours.value.end) == (theirs.value.start, theirs.value.end)
    assert ours.value.object == data and ours.value.encoding == code


@pytest.mark.parametrize("code,peer", [("eucJP", "euc_jp"), ("PCK", "shift_jis"),
                                       ("ISO-2022-JP", "iso2022_jp")])
@pytest.mark.parametrize("text", ["あ😀い", "abc\ud800", "ｶ" * 3, "x\U0010FFFFy"])
def test_encode_errors_as_python(code, peer, text):
    for errors in ("xmlcharrefreplace", "backslashreplace", "strict"):
        try:
            theirs = text.encode(peer, errors)
        except UnicodeEncodeError as e:
            with pytest.raises(UnicodeEncodeError) as ours:
                icv.encode(text, code, errors)
            assert (ours.value.start, ours.value.end) == (e.start, e.end)
            continue
        assert icv.decode(icv.encode(text, code, errors), code) == theirs.decode(peer)


def test_lookup_error_has_the_hosts_message():
    with pytest.raises(LookupError, match="no module NOSUCH_TO_UTF-32LE.so"):
        icv.decode(b"x", "NOSUCH")
    with pytest.raises(LookupError):
        b"x".decode("icv-nosuch")


# Text is built from UTF-32LE output in the narrowest kind Python has for it
# and widened from it to encode, 16 characters a step: every kind, a wider
# character at every place of a step, and one only after the first piece
# of 65,536 bytes.
KIND_TEXTS = ["plain ASCII " * 5, "café au lait " * 5, "日本語のテキスト" * 5, "絵文字🍣と寿司" * 5]
KIND_TEXTS += ["あ" * i + "🍣" + "い" * (40 - i) for i in range(41)]
KIND_TEXTS += ["e" * i + "é" + "f" * (40 - i) for i in range(0, 41, 7)]
KIND_TEXTS += ["か" * 70000 + "🍣" + "き" * 17, "a" * 70000 + "é", "a" * 70000 + "漢"]


@pytest.mark.parametrize("code", ["UTF-8", "UTF-16LE"])
def test_every_string_kind(code):
    peer = {"UTF-8": "utf-8", "UTF-16LE": "utf-16-le"}[code]
    for text in KIND_TEXTS:
        data = text.encode(peer)
        assert icv.decode(data, code) == text
        assert icv.encode(text, code) == data
