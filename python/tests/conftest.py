"""What the package's tests share: the family's list, the build's icvconv,
and the fixtures every pair converts."""

import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.abspath(os.environ.get("ICV_BUILD_DIR", os.path.join(REPO, "build")))
ICVCONV = os.path.join(BUILD, "bin", "icvconv")

sys.path.insert(0, os.path.join(REPO, "modules"))
import family_def  # noqa: E402

CODES, PAIRS = family_def.read()
BY_NAME = {c.name: c for c in CODES}

# Text with kana, kanji of JIS X 0208 and JIS X 0212, halfwidth katakana, a
# character no Japanese code has, the two characters PCK and eucJP read
# differently from ASCII, and line feeds.
TEXT = "Aあ漢字\nｶ丂😀~\\¥ z\n"


def unit_bytes(code, values):
    """Units of a 2- or 4-byte code, in its order."""
    order = "big" if code.order in ("be", "mark") else "little"
    return b"".join(v.to_bytes(code.unit, order) for v in values)


def utf16_units(text):
    """The UTF-16 code units of text."""
    be = text.encode("utf-16-be")
    return [int.from_bytes(be[i:i + 2], "big") for i in range(0, len(be), 2)]


def fixture(code):
    """TEXT in code (what it cannot hold dropped), with illegal input in the
    middle and hex text that a restoring conversion turns into a byte."""
    import icv
    c = BY_NAME[code]
    if c.unicode:
        text = TEXT.encode("utf-8")
        body = text if code == "UTF-8" else None
    else:
        body = icv.convert(TEXT.encode("utf-8"), "UTF-8", code, unmapped="discard")
    if c.unit == 4:
        if body is None:
            body = unit_bytes(c, [ord(ch) for ch in TEXT])
        bad = unit_bytes(c, [0xD800, 0x7FFFFFFF])
        hexed = unit_bytes(c, [ord(ch) for ch in "IL--41"])
        mark = unit_bytes(c, [0xFEFF]) if c.order == "mark" else b""
        return mark + body + bad + hexed + body
    if c.unit == 2:
        body = unit_bytes(c, utf16_units(TEXT))
        # A lone low surrogate, then a high one before a character.
        bad = unit_bytes(c, [0xDC00, 0xD800, 0x41])
        hexed = unit_bytes(c, [ord(ch) for ch in "IL--41"])
        mark = unit_bytes(c, [0xFEFF]) if c.order == "mark" else b""
        return mark + body + bad + hexed + body
    bad = b"\xff\x80" if code != "ISO-2022-JP" else b"\x1b$B\x24\x7f\x1b(B"
    return body + bad + b"IL--41NI--42" + body


def run_icvconv(args, data):
    env = dict(os.environ, ICV_MODULE_DIR=os.path.join(BUILD, "lib", "icv"))
    return subprocess.run([ICVCONV] + args, input=data, capture_output=True, env=env)


@pytest.fixture(scope="session")
def icvconv():
    if not os.access(ICVCONV, os.X_OK):
        pytest.skip(f"no {ICVCONV}")
    return run_icvconv
