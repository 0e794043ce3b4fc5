"""The instructions the image may hold: the console CPU's MIPS II integer
instructions, and its multiply-accumulate family (madd, maddu, msub, msubu),
which it encodes in the SPECIAL class where MIPS32 has instructions of the
same names in SPECIAL2. Anything else is refused: SPECIAL2 as a whole (the
MIPS32 madd family, mul, clz, clo), the trap instructions (a division check
must use `break`, which the CPU's emulators understand), the floating-point
coprocessor (the image is soft-float), and every encoding MIPS II lacks.
Also the HI/LO hazards the assembler cannot pad (hi_lo_hazards).

Also the one translation the bench needs: the console's multiply-accumulate
words into MIPS32's, so that qemu runs the image's code as it is."""

import struct

SPECIAL_FUNCTIONS = {
    0x00: "sll", 0x02: "srl", 0x03: "sra", 0x04: "sllv", 0x06: "srlv", 0x07: "srav",
    0x08: "jr", 0x09: "jalr", 0x0C: "syscall", 0x0D: "break", 0x0F: "sync",
    0x10: "mfhi", 0x11: "mthi", 0x12: "mflo", 0x13: "mtlo",
    0x18: "mult", 0x19: "multu", 0x1A: "div", 0x1B: "divu",
    0x20: "add", 0x21: "addu", 0x22: "sub", 0x23: "subu",
    0x24: "and", 0x25: "or", 0x26: "xor", 0x27: "nor", 0x2A: "slt", 0x2B: "sltu",
}
# The console's own: SPECIAL, rs and rt, rd and sa zero. The MIPS32
# instruction of the same name: SPECIAL2 with this function.
CONSOLE_MULTIPLY_ACCUMULATE = {0x1C: ("madd", 0x00), 0x1D: ("maddu", 0x01),
                               0x2E: ("msub", 0x04), 0x2F: ("msubu", 0x05)}
REGIMM_BRANCHES = {
    0x00: "bltz", 0x01: "bgez", 0x02: "bltzl", 0x03: "bgezl",
    0x10: "bltzal", 0x11: "bgezal", 0x12: "bltzall", 0x13: "bgezall",
}
OPCODES = {
    0x02: "j", 0x03: "jal", 0x04: "beq", 0x05: "bne", 0x06: "blez", 0x07: "bgtz",
    0x08: "addi", 0x09: "addiu", 0x0A: "slti", 0x0B: "sltiu", 0x0C: "andi", 0x0D: "ori",
    0x0E: "xori", 0x0F: "lui", 0x14: "beql", 0x15: "bnel", 0x16: "blezl", 0x17: "bgtzl",
    0x20: "lb", 0x21: "lh", 0x22: "lwl", 0x23: "lw", 0x24: "lbu", 0x25: "lhu", 0x26: "lwr",
    0x28: "sb", 0x29: "sh", 0x2A: "swl", 0x2B: "sw", 0x2E: "swr",
}
SPECIAL, REGIMM, SPECIAL2 = 0x00, 0x01, 0x1C
COP1, LWC1, SWC1, LDC1, SDC1 = 0x11, 0x31, 0x39, 0x35, 0x3D


def decode(word):
    """(mnemonic, None) for an instruction the console's CPU runs, or
    (None, why) for one it lacks."""
    opcode, function = word >> 26, word & 0x3F
    if opcode == SPECIAL:
        if function in SPECIAL_FUNCTIONS:
            return SPECIAL_FUNCTIONS[function], None
        if function in CONSOLE_MULTIPLY_ACCUMULATE:
            name = CONSOLE_MULTIPLY_ACCUMULATE[function][0]
            if word & 0xFFC0:
                return None, f"{name} with rd or sa set"
            return name, None
        if 0x30 <= function <= 0x36:
            return None, "a trap instruction (division checks use break)"
        return None, f"SPECIAL function 0x{function:02X}"
    if opcode == REGIMM:
        rt = (word >> 16) & 0x1F
        if rt in REGIMM_BRANCHES:
            return REGIMM_BRANCHES[rt], None
        if 0x08 <= rt <= 0x0E:
            return None, "a trap instruction (division checks use break)"
        return None, f"REGIMM 0x{rt:02X}"
    if opcode == SPECIAL2:
        return None, "SPECIAL2 (MIPS32's madd, msub, mul, clz, clo)"
    if opcode in (COP1, LWC1, SWC1, LDC1, SDC1):
        return None, "floating point"
    if opcode in OPCODES:
        return OPCODES[opcode], None
    return None, f"opcode 0x{opcode:02X}"


def refused(code, address=0):
    """(address, word, why) of each word of `code` the console's CPU lacks."""
    out = []
    for i, (word,) in enumerate(struct.iter_unpack("<I", code[:len(code) // 4 * 4])):
        name, why = decode(word)
        if name is None:
            out.append((address + 4 * i, word, why))
    return out


# What writes HI/LO, and what reads it. On a MIPS II CPU an instruction that
# writes HI/LO within two instructions of an mfhi/mflo can change what the
# move reads. The assembler pads its own multiplies, but the console's
# multiply-accumulate reaches it as a bare .word, which it cannot see.
HI_LO_WRITERS = {"mult", "multu", "div", "divu", "mthi", "mtlo", "madd", "maddu", "msub", "msubu"}
HI_LO_READERS = {"mfhi", "mflo"}
HI_LO_DISTANCE = 2


def hi_lo_hazards(code, address=0):
    """(address of the move from HI/LO, address of the write, its word) for
    each instruction of `code` that writes HI/LO within two instructions
    after an mfhi or mflo, walking the words in order."""
    words = [w for (w,) in struct.iter_unpack("<I", code[:len(code) // 4 * 4])]
    names = [decode(w)[0] for w in words]
    out = []
    for i, name in enumerate(names):
        if name not in HI_LO_READERS:
            continue
        for j in range(i + 1, min(i + 1 + HI_LO_DISTANCE, len(words))):
            if names[j] in HI_LO_WRITERS:
                out.append((address + 4 * i, address + 4 * j, words[j]))
    return out


def mips32_stand_in(word):
    """The MIPS32 instruction that computes what a console multiply-accumulate
    word computes; any other word unchanged."""
    opcode, function = word >> 26, word & 0x3F
    if opcode == SPECIAL and function in CONSOLE_MULTIPLY_ACCUMULATE and not word & 0xFFC0:
        return (SPECIAL2 << 26) | (word & 0x03FF0000) | CONSOLE_MULTIPLY_ACCUMULATE[function][1]
    return word
