#!/usr/bin/env python3
"""The image's instruction check refuses what the console's CPU lacks, by
the word: MIPS32's multiply-accumulate and the rest of SPECIAL2 among them,
which the disassembler of a MIPS II object does not even name; and a write
to HI/LO too soon after a move from it, which the assembler cannot pad when
the write is the console's multiply-accumulate word. Also the translation
that lets qemu run the console's multiply-accumulate.

Run by ctest, with tools/ and console/ on PYTHONPATH."""

import os
import shutil
import subprocess
import tempfile
import unittest

import check_image
from vornax_prx import console_isa
from vornax_prx.elf32 import Elf

# (word, what it is, the console runs it)
WORDS = [
    (0x00000000, "nop", True),
    (0x03E00008, "jr $ra", True),
    (0x0000000D, "break (the division check)", True),
    (0x00430018, "mult $2,$3", True),
    (0x00001010, "mfhi $2", True),
    (0x0109001C, "the console's madd $8,$9", True),
    (0x0109001D, "the console's maddu $8,$9", True),
    (0x0109002E, "the console's msub $8,$9", True),
    (0x0109002F, "the console's msubu $8,$9", True),
    (0x5444FFF7, "bnel (MIPS II)", True),
    (0x71090000, "MIPS32 madd $8,$9", False),
    (0x71090001, "MIPS32 maddu $8,$9", False),
    (0x71090004, "MIPS32 msub $8,$9", False),
    (0x71095002, "MIPS32 mul $10,$8,$9", False),
    (0x70621020, "MIPS32 clz $2,$3", False),
    (0x0109501C, "the console's madd with rd set", False),
    (0x010900F4, "teq (a trap)", False),
    (0x050C0000, "teqi (a trap)", False),
    (0x44821000, "mtc1 (floating point)", False),
    (0xC4400000, "lwc1 (floating point)", False),
    (0x7C0A0000, "SPECIAL3 (MIPS32r2 ext)", False),
    (0x0109000A, "movz (MIPS IV)", False),
]


class Words(unittest.TestCase):
    def test_each_word_is_taken_or_refused(self):
        for word, what, runs in WORDS:
            name, why = console_isa.decode(word)
            self.assertEqual(name is not None, runs, f"{what}: {name or why}")
            self.assertEqual(why is None, runs, what)

    def test_refusals_carry_the_address(self):
        code = b"".join(w.to_bytes(4, "little") for w in (0x00000000, 0x71090000, 0x03E00008, 0x70621020))
        self.assertEqual([(a, w) for a, w, _ in console_isa.refused(code, 0x100)],
                         [(0x104, 0x71090000), (0x10C, 0x70621020)])

    def test_writes_to_hi_lo_soon_after_a_move_from_it_are_hazards(self):
        mfhi, mflo, nop, madd = 0x00001010, 0x00001012, 0x00000000, 0x0109001C
        cases = [  # (words after the move, the index of the write found, or None)
            ([madd], 0),
            ([nop, madd], 1),
            ([nop, nop, madd], None),
            ([nop, 0x0109002F], 1),  # msubu
            ([0x00430018], 0),  # mult
            ([0x0043001B], 0),  # divu
            ([0x00400011], 0),  # mthi
            ([nop, 0x00400013], 1),  # mtlo
            ([0x00001010, nop], None),  # another move reads, it does not write
        ]
        for move in (mfhi, mflo):
            for after, found in cases:
                code = b"".join(w.to_bytes(4, "little") for w in [nop, move] + after)
                expected = [] if found is None else [(0x204, 0x208 + 4 * found, after[found])]
                self.assertEqual(console_isa.hi_lo_hazards(code, 0x200), expected, [hex(w) for w in after])

    def test_stand_ins_compute_the_same_on_mips32(self):
        for console, mips32 in ((0x0109001C, 0x71090000), (0x0109001D, 0x71090001),
                                (0x03E8002E, 0x73E80004), (0x0109002F, 0x71090005)):
            self.assertEqual(console_isa.mips32_stand_in(console), mips32)
        for other in (0x00430018, 0x0109501C, 0x71090000):
            self.assertEqual(console_isa.mips32_stand_in(other), other)


def assembled(source):
    """The object the cross assembler makes of `source`, read back."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "f.S"), "w") as f:
            f.write(source)
        subprocess.run(["mipsel-linux-gnu-as", "-mabi=eabi", "-march=mips2", "-o", os.path.join(tmp, "f.o"),
                        os.path.join(tmp, "f.S")], check=True)
        with open(os.path.join(tmp, "f.o"), "rb") as f:
            return Elf(f.read())


@unittest.skipUnless(shutil.which("mipsel-linux-gnu-as"), "no mipsel assembler")
class CraftedObject(unittest.TestCase):
    def test_the_image_check_finds_a_mips32_madd(self):
        source = """
            .text
            .set noreorder
        f:  .word 0x0109001c    # the console's madd $8,$9
            mfhi $2
            .set mips32
            madd $8,$9          # MIPS32's: what the console lacks
            .set mips2
            jr $31
            nop
        """
        elf = assembled(source)
        refusals = check_image.code_refusals(elf)
        self.assertEqual([(s, a, w) for s, a, w, _ in refusals], [(".text", 8, 0x71090000)])

    def test_the_image_check_finds_a_madd_word_too_soon_after_mflo(self):
        # As the compiler's inline assembly leaves it: nothing pads the word.
        source = """
            .text
            .set noreorder
        f:  mflo $2
            .word 0x0109001c    # the console's madd $8,$9, too soon
            nop
            mfhi $3
            nop
            nop
            .word 0x0109001c    # far enough
            jr $31
            nop
        """
        elf = assembled(source)
        self.assertEqual(check_image.hi_lo_hazards(elf), [(".text", 0, 4, 0x0109001C)])


if __name__ == "__main__":
    unittest.main()
