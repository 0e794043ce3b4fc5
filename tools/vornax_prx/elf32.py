"""Little-endian 32-bit ELF files, read just far enough for the console
image tools: header, sections, symbols, REL relocations and the bytes at a
virtual address."""

import struct

SHT_NULL, SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB, SHT_NOBITS, SHT_REL = 0, 1, 2, 3, 8, 9
SHT_CONSOLE_REL = 0x700000A0  # relocations of a console module image
SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR = 1, 2, 4
SHN_UNDEF, SHN_ABS = 0, 0xFFF1
PT_LOAD = 1

R_MIPS_NAMES = {0: "R_MIPS_NONE", 2: "R_MIPS_32", 4: "R_MIPS_26", 5: "R_MIPS_HI16",
                6: "R_MIPS_LO16", 7: "R_MIPS_GPREL16", 10: "R_MIPS_PC16",
                12: "R_MIPS_GPREL32", 37: "R_MIPS_JALR"}


class Section:
    def __init__(self, index, raw):
        (self.name_offset, self.type, self.flags, self.addr, self.offset, self.size,
         self.link, self.info, self.addralign, self.entsize) = raw
        self.index = index
        self.name = ""


class Symbol:
    def __init__(self, name, value, size, info, shndx):
        self.name, self.value, self.size, self.shndx = name, value, size, shndx
        self.bind, self.type = info >> 4, info & 0xF


class Elf:
    def __init__(self, data):
        self.data = data
        if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
            raise ValueError("not a little-endian 32-bit ELF file")
        (self.type, self.machine, self.version, self.entry, self.phoff, self.shoff,
         self.flags, _, self.phentsize, self.phnum, self.shentsize, self.shnum,
         self.shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", data, 16)
        self.segments = [struct.unpack_from("<8I", data, self.phoff + i * self.phentsize)
                         for i in range(self.phnum)]
        self.sections = [Section(i, struct.unpack_from("<10I", data, self.shoff + i * self.shentsize))
                         for i in range(self.shnum)]
        if self.sections and self.shstrndx < len(self.sections):
            names = self.sections[self.shstrndx]
            for s in self.sections:
                s.name = self.cstring(names.offset + s.name_offset)

    def cstring(self, offset):
        end = self.data.index(b"\0", offset)
        return self.data[offset:end].decode("latin-1")

    def section(self, name):
        for s in self.sections:
            if s.name == name:
                return s
        return None

    def contents(self, section):
        if section.type == SHT_NOBITS:
            return bytes(section.size)
        return self.data[section.offset:section.offset + section.size]

    def symbols(self):
        table = next((s for s in self.sections if s.type == SHT_SYMTAB), None)
        if table is None:
            return []
        strings = self.sections[table.link]
        out = []
        for i in range(table.size // 16):
            name, value, size, info, _, shndx = struct.unpack_from("<IIIBBH", self.data, table.offset + 16 * i)
            out.append(Symbol(self.cstring(strings.offset + name), value, size, info, shndx))
        return out

    def symbol(self, name):
        for s in self.symbols():
            if s.name == name and s.shndx != SHN_UNDEF:
                return s
        return None

    def relocations(self, section):
        """(offset, type, symbol index) of each record of a REL section."""
        body = self.contents(section)
        return [(o, i & 0xFF, i >> 8) for o, i in struct.iter_unpack("<II", body)]

    def read(self, address, size):
        """Bytes at a virtual address of the allocated sections."""
        for s in self.sections:
            if s.flags & SHF_ALLOC and s.addr <= address and address + size <= s.addr + s.size:
                return self.contents(s)[address - s.addr:address - s.addr + size]
        raise ValueError(f"address 0x{address:x} (+{size}) lies in no section")

    def word(self, address):
        return struct.unpack("<I", self.read(address, 4))[0]

    def string_at(self, address):
        out = bytearray()
        while True:
            b = self.read(address + len(out), 1)[0]
            if b == 0:
                return out.decode("latin-1")
            out.append(b)
