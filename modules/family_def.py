"""The family's list (family.def beside this file) for Python readers."""

import os
import re
from collections import namedtuple

Code = namedtuple("Code", "name forms unit order unicode output")

_CODE = re.compile(r'ICV_CODE\("([^"]+)", (\w+), ([124]), (\w+), ([01]), (\w+)\)$')
_PAIR = re.compile(r"ICV_PAIR\((\w+), (\w+)\)$")


def read(path=os.path.join(os.path.dirname(os.path.abspath(__file__)), "family.def")):
    """(codes in order, pairs as (from name, to name) in order)."""
    codes, by_forms, pairs = [], {}, []
    with open(path) as f:
        for line in f:
            m = _CODE.match(line.strip())
            if m:
                code = Code(m.group(1), m.group(2), int(m.group(3)), m.group(4),
                            m.group(5) == "1", m.group(6))
                codes.append(code)
                by_forms[code.forms] = code.name
            m = _PAIR.match(line.strip())
            if m:
                pairs.append((by_forms[m.group(1)], by_forms[m.group(2)]))
    return codes, pairs


def module_names():
    return [f"{src}_TO_{dst}" for src, dst in read()[1]]
