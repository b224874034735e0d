"""Japanese code conversion through libicvhost: eucJP, PCK (Shift_JIS),
CP932, ISO-2022-JP and their wide characters, to and from UTF-8, UTF-16
and UTF-32.

    icv.convert(data, 'eucJP', 'SJIS')          bytes to bytes, the policies of icvconv
    icv.decode(data, 'EUC-JP')                  bytes to str
    icv.encode(text, 'ISO-2022-JP')             str to bytes
    icv.Converter('PCK', 'UTF-8')               the same in pieces: convert(chunk), flush()
    icv.open(path, 'r', encoding='eucJP')       text files; import icv.codecs for 'icv-<code>'

Code names are the host's: any case, and its aliases.  The package carries
its own host library and modules (MODULEDIR).
"""

import codecs as _codecs
import os as _os
import threading as _threading

from . import _icv

__all__ = ["convert", "decode", "encode", "Converter", "ConversionError", "open",
           "canonical", "codes", "aliases", "MODULEDIR"]

MODULEDIR = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "modules")

BHV_REPLACE_INVALID = 0x0002
BHV_ILSEQ_DISCARD = 0x0100
BHV_ILSEQ_HEX = 0x0200
BHV_NONID_DISCARD = 0x0800
BHV_NONID_HEX = 0x1000
BHV_NONID_TRANSLIT = 0x4000
BHV_RESTORE_FLAGS = 0x2400

# icvconv's --illegal and --unmapped policies and the flags they set.
ILLEGAL = {"strict": 0, "fail": 0, "replace": BHV_REPLACE_INVALID,
           "discard": BHV_ILSEQ_DISCARD, "hex": BHV_ILSEQ_HEX}
UNMAPPED = {"strict": 0, "question": 0, "replace": 0, "discard": BHV_NONID_DISCARD,
            "hex": BHV_NONID_HEX, "translit": BHV_NONID_TRANSLIT}

# Text goes through UTF-8 one way and UTF-32LE the other: the faster of the
# two for each (python/bench/bench_codecs.py measures both).
DECODE_VIA = "UTF-32LE"
_KIND = {"UTF-8": 1, "UTF-32LE": 2}

# A one-shot decode or encode of at least WHOLE_MIN bytes (or characters)
# is cut after line feeds and converted on up to THREADS threads, each
# piece on a descriptor of its own; what does not convert cleanly that way
# (illegal input, a character without a mapping, text above U+FFFF) is
# converted again on one thread, which handles every policy and position.
# THREADS = 1 converts everything on one thread.
try:
    THREADS = len(_os.sched_getaffinity(0))
except (AttributeError, OSError):
    THREADS = _os.cpu_count() or 1
WHOLE_MIN = 1 << 20
# Units of input a piece; 0: about a quarter of a thread's share.
WHOLE_PIECE = 0


class ConversionError(ValueError):
    """A conversion that could not go on: illegal input, an incomplete
    character at the end, or a character without a mapping, at
    object[start:end].  partial is the output converted before it."""

    def __init__(self, from_code, to_code, obj, start, end, reason, partial=b""):
        super().__init__(f"{from_code} to {to_code}: {reason} at byte offset {start}: "
                         f"{bytes(obj[start:end]).hex(' ').upper()}")
        self.from_code, self.to_code = from_code, to_code
        self.object, self.start, self.end, self.reason = obj, start, end, reason
        self.partial = partial


def canonical(name):
    """The code name a name stands for (the name itself when none)."""
    return _icv.canonical(name)


def codes():
    """{code: (codes it converts to)} for every module of the package."""
    out = {}
    for src, dst in _icv.pairs(MODULEDIR):
        out.setdefault(src, []).append(dst)
    return {k: tuple(v) for k, v in out.items()}


def aliases():
    """[(alias, code), ...] as the host resolves them."""
    return _icv.aliases()


def _flags(illegal, unmapped, restore_hex):
    try:
        f = ILLEGAL[illegal] | UNMAPPED[unmapped]
    except KeyError as e:
        raise ValueError(f"unknown policy {e.args[0]!r}: illegal is one of {sorted(ILLEGAL)}, "
                         f"unmapped one of {sorted(UNMAPPED)}") from None
    return f | (BHV_RESTORE_FLAGS if restore_hex else 0)


def _new_engine(from_code, to_code, flags, strict_illegal, strict_unmapped):
    return _icv.Engine(from_code, to_code, flags, strict_illegal, strict_unmapped, MODULEDIR)


# One-shot calls reuse a descriptor per thread and conversion.
_local = _threading.local()
_CACHE_SIZE = 32


def _engine(from_code, to_code, flags, strict_illegal, strict_unmapped):
    cache = getattr(_local, "engines", None)
    if cache is None:
        cache = _local.engines = {}
    key = (from_code, to_code, flags, strict_illegal, strict_unmapped)
    e = cache.pop(key, None)
    if e is None:
        e = _new_engine(*key)
    else:
        e.reset()
    if len(cache) >= _CACHE_SIZE:
        cache.pop(next(iter(cache)))
    cache[key] = e
    return e


def convert(data, from_code, to_code, *, illegal="strict", unmapped="strict", restore_hex=False):
    """Converts bytes from from_code to to_code, as icvconv -f FROM -t TO
    with --illegal, --unmapped (strict: fail) and --restore-hex.  Raises
    ConversionError where the input cannot be converted."""
    e = _engine(from_code, to_code, _flags(illegal, unmapped, restore_hex),
                illegal in ("strict", "fail"), unmapped == "strict")
    out, _, _, err = e.run(b"", data, True, 0)
    if err is not None:
        reason, start, end = err
        raise ConversionError(from_code, to_code, data, start, end, reason, out)
    return out


# Python's error handlers that the modules' policies serve; any other goes
# through the handler at each failing unit.
_DECODE_POLICIES = {"strict": 0, "replace": BHV_REPLACE_INVALID,
                    "ignore": BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD}
_ENCODE_POLICIES = {"strict": 0, "replace": BHV_REPLACE_INVALID,
                    "ignore": BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD}


def _decoder_engine(code, errors, cached=True):
    flags = _DECODE_POLICIES.get(errors, 0)
    strict = errors not in ("replace", "ignore")
    make = _engine if cached else _new_engine
    return make(code, DECODE_VIA, flags, strict, strict)


def _encoder_engine(code, errors, cached=True):
    flags = _ENCODE_POLICIES.get(errors, 0)
    strict = errors not in ("replace", "ignore")
    make = _engine if cached else _new_engine
    return make("UTF-32LE", code, flags, strict, strict)


def _decode_run(engine, code, errors, carry, data, final):
    """Decodes carry + data on engine; returns (text, rest).  Failures go
    to the error handler named errors."""
    parts = []
    base = 0
    whole = None
    while True:
        out, consumed, rest, err = engine.run(carry, data, final, _KIND[DECODE_VIA])
        parts.append(out)
        if err is None:
            return "".join(parts), rest
        reason, start, end = err
        if whole is None:
            whole = bytes(carry) + bytes(data)
        start, end = start + base, end + base
        exc = UnicodeDecodeError(code, whole, start, end, reason)
        if errors == "strict":
            raise exc
        rep, pos = _codecs.lookup_error(errors)(exc)
        if pos < 0:
            pos += len(whole)
        if not start < pos <= len(whole):
            raise exc
        parts.append(rep)
        carry, data, base = b"", memoryview(whole)[pos:], pos


def decode(data, code, errors="strict"):
    """Decodes bytes in code to str.  errors: strict (UnicodeDecodeError),
    replace, ignore (the modules' policies: '?' for each illegal byte,
    U+FFFD for a code without a character, or dropped), or any other
    handler registered with codecs (backslashreplace, surrogateescape, ...),
    called at each unit that does not convert."""
    engine = _decoder_engine(code, errors)
    if THREADS > 1 and len(data) >= WHOLE_MIN:
        text = engine.whole_decode(data, THREADS, WHOLE_PIECE)
        if text is not None:
            return text
    text, _ = _decode_run(engine, code, errors, b"", data, True)
    return text


def _encode_run(engine, code, errors, text, final):
    parts = []
    pos = 0
    unit, after_mark = _icv.form(code)
    while True:
        out, end, err = engine.encode(text, pos, final)
        parts.append(out)
        if err is None:
            return b"".join(parts)
        reason, start, stop = err
        exc = UnicodeEncodeError(code, text, start, stop, reason)
        if errors == "strict":
            raise exc
        rep, pos = _codecs.lookup_error(errors)(exc)
        if pos < 0:
            pos += len(text)
        if not start < pos <= len(text):
            raise exc
        if isinstance(rep, str):
            out, _, rerr = engine.encode(rep, 0, False)
            if rerr is not None:
                raise exc
            parts.append(out)
        else:
            # Bytes from a handler are whole units, as in Python's own
            # UTF-16 and UTF-32; the mark comes before them, and the units
            # after the mark are in its little-endian code.
            rep = bytes(rep)
            if len(rep) % unit:
                raise exc
            if after_mark is not None and not any(parts):
                parts.append(0xFEFF.to_bytes(unit, "little"))
                engine = _encoder_engine(after_mark, errors)
            parts.append(rep)


def encode(text, code, errors="strict"):
    """Encodes str to bytes in code.  errors as for decode: replace writes
    '?', xmlcharrefreplace and backslashreplace work through the handler.
    UTF-16 and UTF-32 begin with a byte-order mark."""
    engine = _encoder_engine(code, errors)
    if THREADS > 1 and len(text) >= WHOLE_MIN:
        out = engine.whole_encode(text, THREADS, WHOLE_PIECE)
        if out is not None:
            return out
    return _encode_run(engine, code, errors, text, True)


def _encode_marked(text, code, errors, marked):
    """encode() of a piece of a stream: in a marked output (UTF-16,
    UTF-32) whose mark is written (marked), the units alone.  Returns
    (bytes, whether the mark is written now)."""
    after_mark = _icv.form(code)[1]
    if after_mark is None:
        return encode(text, code, errors), marked
    out = encode(text, after_mark if marked else code, errors)
    return out, marked or bool(out)


class Converter:
    """An incremental conversion: convert(chunk) returns what the chunks so
    far convert to, holding back a character (or hex text) cut at the end
    for the next chunk; flush() ends the stream (ISO-2022-JP returns to
    ASCII) and the converter begins a new one.  One thread at a time."""

    def __init__(self, from_code, to_code, *, illegal="strict", unmapped="strict",
                 restore_hex=False):
        self.from_code, self.to_code = from_code, to_code
        self._engine = _new_engine(from_code, to_code, _flags(illegal, unmapped, restore_hex),
                                   illegal in ("strict", "fail"), unmapped == "strict")
        self._carry = b""

    def _run(self, data, final):
        carry = self._carry
        out, _, rest, err = self._engine.run(carry, data, final, 0)
        if err is not None:
            reason, start, end = err
            whole = bytes(carry) + bytes(data)
            self._carry = whole[start:]
            raise ConversionError(self.from_code, self.to_code, whole, start, end, reason, out)
        self._carry = rest
        return out

    def convert(self, chunk):
        return self._run(chunk, False)

    def flush(self):
        try:
            return self._run(b"", True)
        finally:
            self.reset()

    def reset(self):
        """Drops what is held back and begins a new stream."""
        self._engine.reset()
        self._carry = b""

    @property
    def pending(self):
        """The bytes held back for the next chunk."""
        return self._carry


def open(file, mode="r", encoding=None, errors="strict", newline=None, buffering=-1):
    """open() for text in one of the family's codes: icv.open(path, 'w',
    encoding='ISO-2022-JP')."""
    from . import codecs as icv_codecs
    if "b" in mode:
        raise ValueError("icv.open is for text; use builtins.open for bytes")
    if encoding is None:
        raise ValueError("icv.open needs an encoding")
    name = icv_codecs.codec_name(encoding)
    import builtins
    return builtins.open(file, mode, buffering=buffering, encoding=name, errors=errors,
                         newline=newline)
