"""A console module image read back: every field the console's loader reads
(header, module information, export and import tables, relocations), and
its description as text with names for the NIDs."""

import re
import struct

from vornax_prx.elf32 import Elf, PT_LOAD, SHT_CONSOLE_REL, R_MIPS_NAMES
from vornax_prx.nid import nid_of

ET_CONSOLE_MODULE = 0xFFA0
STUB_WORDS = (0x03E00008, 0x00000000)  # jr $ra; nop


class Image:
    """A module image read back: every field the console's loader reads."""

    def __init__(self, data):
        self.elf = elf = Elf(data)
        self.type, self.machine, self.flags = elf.type, elf.machine, elf.flags
        self.loads = [s for s in elf.segments if s[0] == PT_LOAD]
        if not self.loads:
            raise ValueError("no load segment")
        _, self.offset, self.vaddr, self.paddr, self.filesz, self.memsz, _, self.align = self.loads[0]
        self.kernel_mode = bool(self.paddr & 0x80000000)
        info_offset = self.paddr & 0x7FFFFFFF
        self.info_address = info_offset - self.offset + self.vaddr
        (self.attributes, self.minor, self.major, name, self.gp, self.exports_begin,
         self.exports_end, self.imports_begin, self.imports_end) = struct.unpack_from(
            "<HBB28s5I", data, info_offset)
        self.name = name.split(b"\0")[0].decode("latin-1")
        self.exports = self._libraries(self.exports_begin, self.exports_end, imports=False)
        self.imports = self._libraries(self.imports_begin, self.imports_end, imports=True)
        self.sections = [s for s in elf.sections if s.index != 0]
        self.relocations = []
        for s in elf.sections:
            if s.type == SHT_CONSOLE_REL:
                self.relocations += [(s.name, o, t, sym) for o, t, sym in elf.relocations(s)]

    def bytes_at(self, address, size):
        if not (self.vaddr <= address and address + size <= self.vaddr + self.filesz):
            raise ValueError(f"address 0x{address:x} lies outside the segment")
        at = self.offset + address - self.vaddr
        return self.elf.data[at:at + size]

    def word(self, address):
        return struct.unpack("<I", self.bytes_at(address, 4))[0]

    def string(self, address):
        out = bytearray()
        while (b := self.bytes_at(address + len(out), 1)[0]) != 0:
            out.append(b)
        return out.decode("latin-1")

    def _libraries(self, begin, end, imports):
        out = []
        at = begin
        while at < end:
            name_address, version, attributes, words, variables, functions = struct.unpack(
                "<IHHBBH", self.bytes_at(at, 12))
            if words == 0:
                raise ValueError(f"library entry at 0x{at:x} has length 0")
            library = {"address": at, "name": self.string(name_address) if name_address else None,
                       "version": version, "attributes": attributes, "words": words}
            if imports:
                nids, stubs = struct.unpack("<II", self.bytes_at(at + 12, 8))
                library["functions"] = [{"nid": self.word(nids + 4 * i), "stub": stubs + 8 * i,
                                         "stub_words": (self.word(stubs + 8 * i), self.word(stubs + 8 * i + 4))}
                                        for i in range(functions)]
                library["variables"] = variables
            else:
                table = self.word(at + 12)
                count = functions + variables
                nids = [self.word(table + 4 * i) for i in range(count)]
                addresses = [self.word(table + 4 * (count + i)) for i in range(count)]
                entries = [{"nid": n, "address": a} for n, a in zip(nids, addresses)]
                library["functions"], library["variables"] = entries[:functions], entries[functions:]
            out.append(library)
            at += 4 * words
        return out


def known_names(paths):
    names = {nid_of(n): n for n in ("module_start", "module_stop", "module_info")}
    for path in paths:
        with open(path, errors="replace") as f:
            for word in set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", f.read())):
                names.setdefault(nid_of(word), word)
    return names


def describe(image, names):
    out = []
    flags = []
    if (image.flags >> 12) & 0xF == 3:
        flags.append("eabi32")
    if image.flags >> 28 == 1:
        flags.append("mips2")
    kind = "console module" if image.type == ET_CONSOLE_MODULE else "NOT a console module"
    out.append(f"type 0x{image.type:04X} ({kind}), machine {image.machine}, "
               f"flags 0x{image.flags:08X} ({', '.join(flags) or 'unknown ABI'})")
    out.append(f"{len(image.loads)} load segment: offset 0x{image.offset:x}, address 0x{image.vaddr:x}, "
               f"file 0x{image.filesz:x} bytes, memory 0x{image.memsz:x} bytes, align {image.align}")
    out.append(f"module info at file offset 0x{image.paddr & 0x7FFFFFFF:x} "
               f"({'kernel' if image.kernel_mode else 'user'} mode, p_paddr 0x{image.paddr:08X})")
    out.append(f"  \"{image.name}\" version {image.major}.{image.minor}, attributes 0x{image.attributes:04X}, "
               f"gp 0x{image.gp:x}")
    out.append(f"  exports 0x{image.exports_begin:x}-0x{image.exports_end:x}, "
               f"imports 0x{image.imports_begin:x}-0x{image.imports_end:x}")

    def nid_line(nid, where):
        return f"    0x{nid:08X} {names.get(nid, '?'):<32} {where}"

    out.append(f"exports: {len(image.exports)} libraries")
    for lib in image.exports:
        out.append(f"  {lib['name'] or '(system)'}: version 0x{lib['version']:04X}, attributes "
                   f"0x{lib['attributes']:04X}, {len(lib['functions'])} functions, "
                   f"{len(lib['variables'])} variables")
        out += [nid_line(f["nid"], f"function at 0x{f['address']:x}") for f in lib["functions"]]
        out += [nid_line(v["nid"], f"variable at 0x{v['address']:x}") for v in lib["variables"]]
    out.append(f"imports: {len(image.imports)} libraries, "
               f"{sum(len(lib['functions']) for lib in image.imports)} functions")
    for lib in image.imports:
        out.append(f"  {lib['name']}: version 0x{lib['version']:04X}, attributes 0x{lib['attributes']:04X}, "
                   f"{len(lib['functions'])} functions")
        for f in lib["functions"]:
            bad = "" if f["stub_words"] == STUB_WORDS else " (stub is not jr $ra; nop)"
            out.append(nid_line(f["nid"], f"stub at 0x{f['stub']:x}{bad}"))
    out.append(f"sections: {len(image.sections)}")
    for s in image.sections:
        kind = "relocations" if s.type == SHT_CONSOLE_REL else f"type {s.type}"
        out.append(f"  {s.name:<24} address 0x{s.addr:05x} size 0x{s.size:05x} {kind}")
    counts = {}
    for _, _, t, _ in image.relocations:
        counts[t] = counts.get(t, 0) + 1
    summary = ", ".join(f"{R_MIPS_NAMES.get(t, f'type {t}')} {n}" for t, n in sorted(counts.items()))
    out.append(f"relocations: {len(image.relocations)} ({summary})")
    return "\n".join(out)
