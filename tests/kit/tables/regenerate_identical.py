#!/usr/bin/env python3
"""Regenerate the mapping table into the build tree and compare it with the
committed copy byte for byte.  Exit 77 (skipped) without the charmap."""

import os
import subprocess
import sys

SKIP = 77


def main():
    generator, charmap, committed, scratch = sys.argv[1:5]
    if not os.path.exists(charmap):
        print(f"{charmap} not found; cannot regenerate the table")
        return SKIP
    os.makedirs(os.path.dirname(scratch), exist_ok=True)
    result = subprocess.run([sys.executable, generator, "--charmap", charmap,
                             "-o", scratch])
    if result.returncode != 0:
        print(f"generator failed with status {result.returncode}")
        return 1
    with open(committed, "rb") as f:
        want = f.read()
    with open(scratch, "rb") as f:
        got = f.read()
    if got == want:
        return 0
    want_lines, got_lines = want.splitlines(), got.splitlines()
    for n, (w, g) in enumerate(zip(want_lines, got_lines), 1):
        if w != g:
            print(f"line {n} differs:\n  committed:   {w.decode()}\n"
                  f"  regenerated: {g.decode()}")
            break
    else:
        print(f"committed file has {len(want_lines)} lines, "
              f"regenerated {len(got_lines)}")
    print(f"{committed} is stale; rebuild it with the regen-table target")
    return 1


if __name__ == "__main__":
    sys.exit(main())
