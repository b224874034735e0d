"""Registers the family's codes with Python's codecs as 'icv-<code>', for
any code name or alias the host resolves: b.decode('icv-pck'),
s.encode('icv-eucjp', 'replace'), codecs.open(..., encoding='icv-iso2022jp'),
io.TextIOWrapper(..., encoding='icv-sjis')."""

import codecs

import icv

PREFIX = "icv_"  # as codecs.lookup normalises "icv-"


def _normal(name):
    return name.lower().replace(" ", "_").replace("-", "_")


def _names():
    """{normalised name: code} for every code of the package's modules and
    every alias of one."""
    table = {}
    for src, dsts in icv.codes().items():
        for code in (src,) + dsts:
            table[_normal(code)] = code
    for alias, code in icv.aliases():
        table.setdefault(_normal(alias), code)
    return table


_table = None


def resolve(name):
    """The code a codec name (with or without 'icv-') stands for, or None."""
    global _table
    if _table is None:
        _table = _names()
    n = _normal(name)
    if n.startswith(PREFIX):
        n = n[len(PREFIX):]
    return _table.get(n)


def codec_name(encoding):
    """'icv-<code>' for a code name, alias or icv- codec name."""
    code = resolve(encoding)
    if code is None:
        raise LookupError(f"unknown encoding: {encoding} (not a code of icv)")
    return "icv-" + code


class _Codec(codecs.Codec):
    code = None

    def encode(self, input, errors="strict"):
        return icv.encode(input, self.code, errors), len(input)

    def decode(self, input, errors="strict"):
        return icv.decode(input, self.code, errors), len(input)


class _IncrementalEncoder(codecs.IncrementalEncoder):
    """Each call's output is whole: ISO-2022-JP returns to ASCII at its end,
    so that a file closed without a final call is complete.  UTF-16 and
    UTF-32 write their mark once, before the first output; the state is
    Python's own encoders': 2 while the mark is to come, 0 after it."""
    code = None

    def __init__(self, errors="strict"):
        super().__init__(errors)
        self._marked = False

    def encode(self, input, final=False):
        out, self._marked = icv._encode_marked(input, self.code, self.errors, self._marked)
        return out

    def reset(self):
        self._marked = False

    def getstate(self):
        return 0 if self._marked else 2

    def setstate(self, state):
        self._marked = not state


class _IncrementalDecoder(codecs.IncrementalDecoder):
    code = None

    def __init__(self, errors="strict"):
        super().__init__(errors)
        self._engine = None
        self._engine_errors = None
        self._carry = b""

    def _get(self):
        if self._engine is None or self._engine_errors != self.errors:
            self._engine = icv._decoder_engine(self.code, self.errors, cached=False)
            self._engine_errors = self.errors
        return self._engine

    def decode(self, input, final=False):
        text, rest = icv._decode_run(self._get(), self.code, self.errors, self._carry, input,
                                     final)
        self._carry = rest
        if final:
            self.reset()
        return text

    def reset(self):
        if self._engine is not None:
            self._engine.reset()
        self._carry = b""

    def getstate(self):
        return (self._carry, 0)

    def setstate(self, state):
        self.reset()
        self._carry = state[0]


class _StreamWriter(codecs.StreamWriter):
    """A mark once per stream, as the incremental encoder writes it."""
    code = None

    def __init__(self, stream, errors="strict"):
        super().__init__(stream, errors)
        self._marked = False

    def encode(self, input, errors="strict"):
        out, self._marked = icv._encode_marked(input, self.code, errors, self._marked)
        return out, len(input)

    def reset(self):
        super().reset()
        self._marked = False


class _StreamReader(codecs.StreamReader):
    code = None

    def __init__(self, stream, errors="strict"):
        super().__init__(stream, errors)
        self._decoder = None

    def decode(self, input, errors="strict"):
        if self._decoder is None:
            self._decoder = _incremental(self.code)[1](errors)
        d = self._decoder
        text = d.decode(input)
        held = len(d._carry)
        d._carry = b""  # the stream reader gives the held bytes again
        return text, len(input) - held

    def reset(self):
        super().reset()
        if self._decoder is not None:
            self._decoder.reset()


def _incremental(code):
    enc = type("IncrementalEncoder", (_IncrementalEncoder,), {"code": code})
    dec = type("IncrementalDecoder", (_IncrementalDecoder,), {"code": code})
    return enc, dec


def _search(name):
    if not _normal(name).startswith(PREFIX):
        return None
    code = resolve(name)
    if code is None:
        return None
    codec = type("Codec", (_Codec,), {"code": code})()
    enc, dec = _incremental(code)
    return codecs.CodecInfo(
        name="icv-" + code, encode=codec.encode, decode=codec.decode,
        incrementalencoder=enc, incrementaldecoder=dec,
        streamwriter=type("StreamWriter", (_StreamWriter,), {"code": code}),
        streamreader=type("StreamReader", (_StreamReader,), {"code": code}))


codecs.register(_search)
