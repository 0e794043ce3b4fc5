#!/usr/bin/env python3
"""Rewrites, in place, each console multiply-accumulate word of an object's
code into the MIPS32 instruction that computes the same (madd for madd, and
so on), so that qemu-mipsel, which knows only MIPS32's, runs the image's own
code: the same instructions, one for one, that the console runs.

usage: mips32_stand_in.py OBJECT
"""

import struct
import sys

from vornax_prx import console_isa
from vornax_prx.elf32 import Elf, SHF_EXECINSTR, SHT_PROGBITS


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    data = bytearray(open(argv[1], "rb").read())
    elf = Elf(bytes(data))
    rewritten = 0
    for s in elf.sections:
        if s.type != SHT_PROGBITS or not s.flags & SHF_EXECINSTR:
            continue
        for at in range(s.offset, s.offset + s.size // 4 * 4, 4):
            (word,) = struct.unpack_from("<I", data, at)
            stand_in = console_isa.mips32_stand_in(word)
            if stand_in != word:
                struct.pack_into("<I", data, at, stand_in)
                rewritten += 1
    open(argv[1], "wb").write(data)
    print(f"{argv[1]}: {rewritten} multiply-accumulate words in MIPS32's encoding")


if __name__ == "__main__":
    main(sys.argv)
