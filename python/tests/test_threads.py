"""Large one-shot calls on several threads: the input cut after line feeds
into pieces, each on a descriptor of its own.  Pieces are made tiny here,
so that short texts cut at many places; what comes out must be what one
thread gives and what Python's codecs give, errors and their positions
included (those calls convert again on one thread)."""

import pytest

import icv

PEERS = {"eucJP": "euc_jp", "PCK": "shift_jis", "CP932": "cp932", "ISO-2022-JP": "iso2022_jp",
         "UTF-8": "utf-8", "UTF-16LE": "utf-16-le", "UTF-16BE": "utf-16-be",
         "UTF-32LE": "utf-32-le", "UTF-32BE": "utf-32-be"}


@pytest.fixture(params=[1, 3, 40], ids=lambda p: f"piece{p}")
def threaded(request, monkeypatch):
    """Every call on 4 threads, in pieces of this many units."""
    monkeypatch.setattr(icv, "THREADS", 4)
    monkeypatch.setattr(icv, "WHOLE_MIN", 0)
    monkeypatch.setattr(icv, "WHOLE_PIECE", request.param)
    return request.param


def one_thread(fn, *args):
    saved = icv.THREADS
    icv.THREADS = 1
    try:
        return fn(*args)
    finally:
        icv.THREADS = saved


def outcome(fn, *args):
    """The result, or the error's class, position and reason."""
    try:
        return fn(*args)
    except UnicodeError as e:
        return (type(e), e.start, e.end, e.reason)


def position(result):
    """A result, or where it failed (the peers word their reasons apart)."""
    return result[:3] if isinstance(result, tuple) else result


# Strings of each kind: ASCII, Latin-1, 2-byte characters, and some above
# U+FFFF, in lines of different lengths.
KIND_TEXTS = {"ascii": "plain ASCII line\nshort\n\n" * 9,
              "latin1": "café au lait\nnaïve\n" * 9,
              "ucs2": "日本語のテキスト、ひらがな。\nASCII too\nｶﾀｶﾅ\n\n" * 9,
              "ucs4": "寿司🍣です\n絵文字😀\n" * 9}


@pytest.mark.parametrize("code", ["eucJP", "PCK", "CP932", "ISO-2022-JP"])
@pytest.mark.parametrize("kind", list(KIND_TEXTS))
def test_each_code_both_ways_as_one_thread(threaded, code, kind):
    text = KIND_TEXTS[kind]
    for errors in ("strict", "replace", "ignore", "xmlcharrefreplace"):
        encoded = outcome(icv.encode, text, code, errors)
        assert encoded == one_thread(outcome, icv.encode, text, code, errors)
        assert position(encoded) == position(outcome(str.encode, text, PEERS[code], errors))
    data = icv.encode(text, code, "xmlcharrefreplace")
    assert icv.decode(data, code) == data.decode(PEERS[code])


def test_output_larger_than_a_pieces_room(threaded):
    # ISO-2022-JP switching at every character writes 4.5 bytes a
    # character, more than the room a piece is given at first.
    text = ("aあ" * 3000 + "\n") * 4
    assert icv.encode(text, "ISO-2022-JP") == text.encode("iso2022_jp")
    assert icv.encode(text, "wchar_t-eucJP") == one_thread(icv.encode, text, "wchar_t-eucJP")


@pytest.mark.parametrize("code", ["UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"])
@pytest.mark.parametrize("kind", list(KIND_TEXTS))
def test_unicode_inputs_and_outputs(threaded, code, kind):
    # 2- and 4-byte units are cut after a line feed unit, in either order;
    # text above U+FFFF decodes on one thread.
    text = KIND_TEXTS[kind]
    data = text.encode(PEERS[code])
    assert icv.decode(data, code) == text
    assert icv.encode(text, code) == data


# Illegal input, an incomplete end and a code without a character, near the
# start, in the middle and at the end: the error and its position as one
# thread reports them, and each policy's output.
BAD_DECODE = [("eucJP", b"\xa4\xa2\n" * 7 + b"\xff" + b"\xa4\xa2\n" * 7),
              ("eucJP", b"A\n" * 20 + b"\xa4"),
              ("eucJP", b"\xa4\xa2\n\xa2\xaf\n" + b"x\n" * 9),
              ("PCK", b"\x82\xa0\n" * 9 + b"\x82\n\x82\xa0\n"),
              ("CP932", b"\x81\n" + b"\x82\xa0\n" * 9),
              ("ISO-2022-JP", b"a\n" * 9 + b"\x1b$B$\x7f\x1b(B\n" + b"b\n" * 9)]


@pytest.mark.parametrize("code,data", BAD_DECODE, ids=[f"{c}-{i}" for i, (c, _) in
                                                         enumerate(BAD_DECODE)])
def test_decode_errors_as_one_thread(threaded, code, data):
    for errors in ("strict", "replace", "ignore", "backslashreplace", "surrogateescape"):
        assert outcome(icv.decode, data, code, errors) == \
            one_thread(outcome, icv.decode, data, code, errors), errors
    with pytest.raises(UnicodeDecodeError) as e:
        icv.decode(data, code)
    if code != "ISO-2022-JP":
        with pytest.raises(UnicodeDecodeError) as theirs:
            data.decode(PEERS[code])
        assert e.value.start == theirs.value.start


# ISO-2022-JP: a piece begins only where ASCII is in force, so a line feed
# inside JIS X 0208 or JIS X 0201 Roman is no place to cut.
ISO_INPUTS = [b"\x1b$B$\"\n$$\x1b(B\n" * 9, b"\x1b(Ja\\\nb~\x1b(B\n" * 9,
              b"\x1b&@\x1b$B$\"\x1b(B\n" * 9, b"\x1b(I12\n\x1b(B3\n" * 9]


@pytest.mark.parametrize("data", ISO_INPUTS, ids=range(len(ISO_INPUTS)))
def test_iso2022jp_cut_only_in_ascii(threaded, data):
    assert outcome(icv.decode, data, "ISO-2022-JP") == \
        one_thread(outcome, icv.decode, data, "ISO-2022-JP")


# Lone surrogates, a pair written as two code points (one character on a
# UTF-16 route unless caught), and U+FFFE/U+FFFF: UCS2 strings that cannot
# go through UTF-16 as they are.
ODD_TEXTS = ["あ\n" * 9 + "\ud800\n" + "い\n" * 9, "あ\n" * 9 + "\ud83d\ude00\n",
             "\udc80a\n" * 3, "あ\uffff\n" * 9, "あ\ufffe\n" * 9]


@pytest.mark.parametrize("code", ["eucJP", "ISO-2022-JP", "UTF-8", "UTF-16LE"])
@pytest.mark.parametrize("text", ODD_TEXTS, ids=range(len(ODD_TEXTS)))
def test_surrogates_and_noncharacters_in_2_byte_strings(threaded, code, text):
    for errors in ("strict", "replace", "surrogateescape", "surrogatepass", "backslashreplace"):
        assert outcome(icv.encode, text, code, errors) == \
            one_thread(outcome, icv.encode, text, code, errors), errors
    with pytest.raises(UnicodeEncodeError) as e:
        icv.encode(text, code)
    if code == "eucJP":
        with pytest.raises(UnicodeEncodeError) as theirs:
            text.encode(PEERS[code])
        assert (e.value.start, e.value.end) == (theirs.value.start, theirs.value.end)


def test_marked_codes_take_one_thread(threaded):
    text = KIND_TEXTS["ucs2"]
    for code, peer in (("UTF-16", "utf-16"), ("UTF-32", "utf-32")):
        assert icv.encode(text, code) == text.encode(peer)
        assert icv.decode(text.encode(peer), code) == text


def test_sizes_chosen_by_the_engine(monkeypatch):
    # Megabytes of text in pieces of the engine's own size, every code.
    monkeypatch.setattr(icv, "THREADS", 4)
    text = "一行目、かなと漢字 ABC\n二行目\n" * 60000
    for code in ("eucJP", "PCK", "ISO-2022-JP", "wchar_t-eucJP"):
        data = icv.encode(text, code)
        assert len(data) >= icv.WHOLE_MIN
        assert icv.decode(data, code) == text
        if code in PEERS:
            assert data == text.encode(PEERS[code])
        assert data == one_thread(icv.encode, text, code)
