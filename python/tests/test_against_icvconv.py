"""icv.convert gives icvconv's output on the same bytes, for every pair of
the family and every policy, and fails where it fails."""

import re

import pytest

import icv
from conftest import BY_NAME, PAIRS, fixture

POLICIES = [(il, un, restore) for il in ("replace", "discard", "hex")
            for un in ("question", "discard", "hex") for restore in (False, True)]


@pytest.mark.parametrize("src,dst", PAIRS, ids=[f"{s}_TO_{d}" for s, d in PAIRS])
def test_policies_as_icvconv(icvconv, src, dst):
    data = fixture(src)
    for illegal, unmapped, restore in POLICIES:
        args = ["-f", src, "-t", dst, f"--illegal={illegal}", f"--unmapped={unmapped}"]
        if restore:
            args.append("--restore-hex")
        want = icvconv(args, data)
        assert want.returncode == 0, (args, want.stderr)
        got = icv.convert(data, src, dst, illegal=illegal, unmapped=unmapped, restore_hex=restore)
        assert got == want.stdout, args


@pytest.mark.parametrize("src,dst", PAIRS, ids=[f"{s}_TO_{d}" for s, d in PAIRS])
def test_fails_where_icvconv_fails(icvconv, src, dst):
    data = fixture(src)
    want = icvconv(["-f", src, "-t", dst, "--unmapped=question", "-s"], data)
    assert want.returncode == 1
    offset = int(re.search(rb"illegal input at byte offset (\d+)", want.stderr).group(1))
    with pytest.raises(icv.ConversionError) as e:
        icv.convert(data, src, dst, unmapped="question")
    assert e.value.reason == "illegal sequence"
    assert e.value.start == offset
    assert e.value.partial == want.stdout


def test_aliases_are_the_commands(icvconv):
    listed = icvconv(["-l"], b"").stdout.decode()
    for alias, code in icv.aliases():
        assert re.search(rf"^  {re.escape(code)}: .*\b{re.escape(alias)}\b", listed, re.M)
        src, dst = (alias, "eucJP") if BY_NAME[code].unicode else ("UTF-8", alias)
        data = fixture(code)[:BY_NAME[code].unit]
        assert icv.convert(data, src, dst) == icv.convert(data, src.replace(alias, code),
                                                          dst.replace(alias, code))
