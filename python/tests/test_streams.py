"""The incremental converter, the stream wrappers, the codecs, lossless
round trips through hex text, and threads."""

import codecs
import io
import random
import threading

import pytest

import icv
import icv.codecs  # noqa: F401  (registers icv-<code>)
from conftest import PAIRS, fixture

SEED = 20240601


def chunked(conv, data, rng):
    out, pos = [], 0
    while pos < len(data):
        n = rng.choice([1, 1, 2, 3, 5, 7, 24, 100])
        out.append(conv.convert(data[pos:pos + n]))
        pos += n
    out.append(conv.flush())
    return b"".join(out)


@pytest.mark.parametrize("src,dst", PAIRS, ids=[f"{s}_TO_{d}" for s, d in PAIRS])
def test_incremental_is_whole(src, dst):
    rng = random.Random(SEED)
    data = fixture(src) * 3
    for illegal, unmapped, restore in [("hex", "hex", False), ("replace", "question", True),
                                       ("discard", "hex", True)]:
        whole = icv.convert(data, src, dst, illegal=illegal, unmapped=unmapped,
                            restore_hex=restore)
        conv = icv.Converter(src, dst, illegal=illegal, unmapped=unmapped, restore_hex=restore)
        for _ in range(3):
            assert chunked(conv, data, rng) == whole


def test_converter_waits_and_ends_in_ascii():
    conv = icv.Converter("eucJP", "ISO-2022-JP")
    assert conv.convert(b"\xa4") == b""
    assert conv.pending == b"\xa4"
    assert conv.convert(b"\xa2") == b"\x1b$B$\""
    assert conv.flush() == b"\x1b(B"


def test_converter_raises_at_the_unit_and_goes_on():
    conv = icv.Converter("PCK", "UTF-8")
    assert conv.convert(b"A") == b"A"
    with pytest.raises(icv.ConversionError) as e:
        conv.convert(b"\x82\xa0\xfdB")
    assert (e.value.start, e.value.end, e.value.partial) == (2, 3, "あ".encode())
    with pytest.raises(icv.ConversionError) as e:
        conv.flush()
    assert e.value.reason == "illegal sequence"


def test_incomplete_end():
    with pytest.raises(UnicodeDecodeError) as e:
        icv.decode(b"A\xa4", "eucJP")
    assert (e.value.start, e.value.end, e.value.reason) == (1, 2, "incomplete character at the end")
    assert icv.decode(b"A\xa4", "eucJP", "ignore") == "A"
    assert icv.decode(b"A\xa4", "eucJP", "replace") == "A?"


# Random strings of characters that convert both ways, bytes that are
# illegal or begin a character cut by the next, and characters without a
# mapping in the middle form (ending in a line feed: an incomplete end
# fails, as in icvconv), written with hex text and restored, come back whole.
PIECES = {"eucJP": [b"A", b"\xa4\xa2", b"\xb4\xc1", b"\x8e\xb6", b"\x8f\xb0\xa1", b"\xff",
                    b"\x80", b"\xa4", b"\x8f\xb0", b"\x8e", b"I-"],
          "PCK": [b"A", b"\x82\xa0", b"\x8a\xbf", b"\xb6", b"\xf0\x40", b"\x80", b"\xfd",
                  b"\x82", b"\xa0", b"N-"]}


def pieces(rng, code):
    return b"".join(rng.choice(PIECES[code]) for _ in range(rng.randrange(0, 12))) + b"\n"
@pytest.mark.parametrize("code", ["eucJP", "PCK"])
@pytest.mark.parametrize("middle", ["UTF-8", "UTF-32LE", "wchar_t-eucJP"])
def test_lossless_through_hex(code, middle):
    rng = random.Random(SEED)
    for _ in range(200):
        data = pieces(rng, code)
        there = icv.convert(data, code, middle, illegal="hex", unmapped="hex")
        assert icv.convert(there, middle, code, restore_hex=True) == data


@pytest.mark.parametrize("code", ["eucJP", "PCK"])
def test_surrogateescape_round_trip(code):
    rng = random.Random(SEED)
    for _ in range(300):
        data = pieces(rng, code)
        text = icv.decode(data, code, "surrogateescape")
        assert icv.encode(text, code, "surrogateescape") == data


def test_codecs_names_and_errors():
    assert "あ".encode("icv-pck") == b"\x82\xa0"
    assert b"\xa4\xa2".decode("icv-EUC-JP") == "あ"
    assert "😀".encode("icv-eucjp", "replace") == b"?"
    assert b"\xa4\xa2\xff".decode("icv-eucjp", "ignore") == "あ"
    assert "😀".encode("icv-sjis", "xmlcharrefreplace") == b"&#128512;"
    assert b"\xff".decode("icv-wchar_t-eucJP".lower(), "backslashreplace") == "\\xff"
    assert codecs.lookup("icv-shift_jis").name == "icv-PCK"
    if "CP932" in icv.codes():
        assert "あ".encode("icv-cp932") == b"\x82\xa0"


def test_text_files(tmp_path):
    text = "一行目 ABC\n二行目、かな\n" * 1000
    for enc in ("icv-iso2022jp", "icv-eucjp", "icv-sjis"):
        path = tmp_path / "f.txt"
        with codecs.open(path, "w", encoding=enc) as f:
            f.write(text)
        peer = {"icv-iso2022jp": "iso2022_jp", "icv-eucjp": "euc_jp", "icv-sjis": "shift_jis"}
        assert path.read_bytes().decode(peer[enc]) == text
        with codecs.open(path, "r", encoding=enc) as f:
            assert f.read() == text
        raw = io.BytesIO(path.read_bytes())
        assert io.TextIOWrapper(raw, encoding=enc).read() == text
        with icv.open(path, "w", encoding=enc.replace("icv-", "")) as f:
            f.write(text)
        with icv.open(path, encoding=enc) as f:
            assert list(f) == text.splitlines(keepends=True)


def test_incremental_decoder_random_chunks():
    rng = random.Random(SEED)
    text = "漢字とかな、カタカナ and ASCII\n" * 20
    for code in ("eucJP", "PCK", "ISO-2022-JP", "wchar_t-PCK"):
        data = icv.encode(text, code)
        dec = codecs.getincrementaldecoder("icv-" + code)()
        parts, pos = [], 0
        while pos < len(data):
            n = rng.randrange(1, 9)
            parts.append(dec.decode(data[pos:pos + n]))
            pos += n
        parts.append(dec.decode(b"", final=True))
        assert "".join(parts) == text


def test_threads_at_once():
    text = "スレッドごとの変換、漢字かな交じり。\n" * 2000
    expect = {c: icv.encode(text, c) for c in ("eucJP", "PCK", "ISO-2022-JP")}
    failures = []

    def work(code):
        conv = icv.Converter(code, "UTF-8")
        for _ in range(20):
            if icv.decode(expect[code], code) != text or icv.encode(text, code) != expect[code]:
                failures.append(code)
            if conv.convert(expect[code]) + conv.flush() != text.encode():
                failures.append(code)

    threads = [threading.Thread(target=work, args=(c,)) for c in list(expect) * 4]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


# A mark, a surrogate pair and hex text, cut at every byte: the whole
# stream's output, as Python's codecs write the text with IL--41 restored
# to the byte 0x41.
CUT_TEXT = "x😀IL--41あ😀"
CUT_INPUTS = [("UTF-16", b"\xff\xfe" + CUT_TEXT.encode("utf-16-le")),
              ("UTF-16", b"\xfe\xff" + CUT_TEXT.encode("utf-16-be")),
              ("UTF-16", CUT_TEXT.encode("utf-16-be")),
              ("UTF-16LE", CUT_TEXT.encode("utf-16-le")),
              ("UTF-16BE", CUT_TEXT.encode("utf-16-be")),
              ("UTF-32", b"\xff\xfe\x00\x00" + CUT_TEXT.encode("utf-32-le"))]
CUT_OUTPUTS = [("UTF-8", "utf-8"), ("UTF-16", "utf-16"), ("UTF-32LE", "utf-32-le"),
               ("UTF-16BE", "utf-16-be")]


@pytest.mark.parametrize("src,data", CUT_INPUTS, ids=[f"{s}-{d[:2].hex()}" for s, d in CUT_INPUTS])
@pytest.mark.parametrize("dst,peer", CUT_OUTPUTS, ids=[d for d, _ in CUT_OUTPUTS])
def test_mark_pair_and_hex_text_cut_at_every_byte(src, data, dst, peer):
    want = CUT_TEXT.replace("IL--41", "A").encode(peer)
    assert icv.convert(data, src, dst, restore_hex=True) == want
    conv = icv.Converter(src, dst, restore_hex=True)
    for cut in range(len(data) + 1):
        assert conv.convert(data[:cut]) + conv.convert(data[cut:]) + conv.flush() == want, cut
    assert b"".join(conv.convert(data[i:i + 1]) for i in range(len(data))) + conv.flush() == want


# A character without a mapping (eucJP 0xA2AF has no character) is located
# on a new descriptor: what comes before it has the stream's one mark.
@pytest.mark.parametrize("dst,peer,mark", [("UTF-16", "utf-16-le", b"\xff\xfe"),
                                           ("UTF-32", "utf-32-le", b"\xff\xfe\x00\x00")])
def test_located_failure_marks_once(dst, peer, mark):
    with pytest.raises(icv.ConversionError) as e:
        icv.convert(b"A\xa4\xa2\xa2\xafB", "eucJP", dst)
    assert (e.value.start, e.value.partial) == (3, mark + "Aあ".encode(peer))
    conv = icv.Converter("eucJP", dst)
    assert conv.convert(b"A") == mark + b"A".decode().encode(peer)
    with pytest.raises(icv.ConversionError) as e:
        conv.convert(b"\xa4\xa2\xa2\xaf")
    assert (e.value.start, e.value.partial) == (2, "あ".encode(peer))


# Marked outputs as Python's utf-16 and utf-32 write them: one mark a
# stream, however many writes, none when appending; bytes from an error
# handler go after the mark and must be whole units.
codecs.register_error("test.units", lambda e: (b"\x01\x02\x03\x04" * (e.end - e.start), e.end))
codecs.register_error("test.odd", lambda e: (b"\x01", e.end))


@pytest.mark.parametrize("code,peer", [("UTF-16", "utf-16"), ("UTF-32", "utf-32")])
def test_marked_output_streams_as_python(tmp_path, code, peer):
    lines = ["一行目 A😀\n", "二行目\n"]
    path = tmp_path / "f.txt"
    with codecs.open(path, "w", encoding="icv-" + code) as f:
        for line in lines:
            f.write(line)
    assert path.read_bytes() == "".join(lines).encode(peer)
    with icv.open(path, "w", encoding=code) as f:
        f.write(lines[0])
        f.flush()
        f.write(lines[1])
    with icv.open(path, "a", encoding=code) as f:
        f.write(lines[1])
    assert path.read_bytes() == "".join(lines + lines[1:]).encode(peer)
    enc = codecs.getincrementalencoder("icv-" + code)()
    assert b"".join(enc.encode(line) for line in lines) == "".join(lines).encode(peer)
    for text in ["\udc80a", "a\udc80", "\udc80"]:
        assert icv.encode(text, code, "test.units") == text.encode(peer, "test.units")
        for errors in ("test.odd", "surrogateescape"):
            with pytest.raises(UnicodeEncodeError):
                text.encode(peer, errors)
            with pytest.raises(UnicodeEncodeError):
                icv.encode(text, code, errors)
