#!/usr/bin/env python3
"""Checks a console build: reads vornax.prx back with tools/prxinfo and
vornax.elf with the project's ELF reader, and decodes its code word by word
(tools/vornax_prx/console_isa.py). Prints one line per failed check and exits non-zero when
any failed.

usage: check_image.py BUILD_DIR
"""

import glob
import os
import re
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
from vornax_prx import reader as prxinfo
from vornax_prx import console_isa
from vornax_prx.elf32 import Elf, SHF_EXECINSTR, SHN_UNDEF, SHT_CONSOLE_REL, SHT_NOBITS
from vornax_prx.import_table import library_attributes, read_imports
from vornax_prx.nid import nid_of

IMAGE_BUDGET = 125 * 1024  # bytes of vornax.prx
SYSTEM_NIDS = ([0xD632ACDB, 0xCEE8593C], [0xF01D73A7])
KEPT_RELOCATIONS = {2, 4, 5, 6}
EF_MIPS_ABI_EABI32 = 0x3000
EF_MIPS_ARCH_2 = 0x10000000

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def cache_value(build, key):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(key + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def client_functions():
    """The twelve functions of the control library, in slot order, as the
    client header declares them."""
    with open(os.path.join(root, "include", "vornax.h")) as f:
        return re.findall(r"^int32_t (player_\w+)\(", f.read(), re.M)


def check_image(build):
    image = prxinfo.Image(open(os.path.join(build, "vornax.prx"), "rb").read())
    elf = Elf(open(os.path.join(build, "vornax.elf"), "rb").read())
    symbols = {s.name: s.value for s in elf.symbols() if s.shndx != SHN_UNDEF}

    check(image.type == 0xFFA0, f"ELF type 0x{image.type:04X}, expected 0xFFA0")
    check(image.machine == 8, "machine is not MIPS")
    check(len(image.loads) == 1, f"{len(image.loads)} load segments, expected 1")
    check(image.vaddr == 0 and image.align == 16, "the segment is not at address 0 with alignment 16")
    check(image.kernel_mode, "p_paddr lacks bit 31 (kernel mode)")
    check(image.info_address == symbols.get("module_info"), "p_paddr does not point at module_info")

    check(image.name == "VORNAX", f"module name {image.name!r}")
    check(image.attributes == 0x1000, f"module attributes 0x{image.attributes:04X}")
    check((image.major, image.minor) == (1, 1), f"module version {image.major}.{image.minor}")
    check((image.exports_begin, image.exports_end) == (symbols["__lib_ent_top"], symbols["__lib_ent_bottom"]),
          "the record's export range is not the .lib.ent section")
    check((image.imports_begin, image.imports_end) == (symbols["__lib_stub_top"], symbols["__lib_stub_bottom"]),
          "the record's import range is not the .lib.stub section")

    # Exports.
    by_name = {lib["name"]: lib for lib in image.exports}
    check(len(image.exports) == 2 and set(by_name) == {None, "vornax"},
          f"exported libraries {sorted(map(str, by_name))}, expected the system library and vornax")
    system = by_name.get(None)
    if system:
        check(system["attributes"] == 0x8000, f"system library attributes 0x{system['attributes']:04X}")
        check(([f["nid"] for f in system["functions"]], [v["nid"] for v in system["variables"]]) == SYSTEM_NIDS,
              "system library NIDs differ from module_start, module_stop, module_info")
        check([f["address"] for f in system["functions"]] == [symbols["module_start"], symbols["module_stop"]]
              and [v["address"] for v in system["variables"]] == [symbols["module_info"]],
              "system library addresses differ from the symbols")
    vornax = by_name.get("vornax")
    names = client_functions()
    check(len(names) == 12, f"include/vornax.h declares {len(names)} functions, expected 12")
    if vornax:
        check(vornax["version"] == 0 and vornax["attributes"] == 0x4001,
              f"vornax version 0x{vornax['version']:04X} attributes 0x{vornax['attributes']:04X}")
        check(not vornax["variables"], "vornax exports variables")
        nids = [f["nid"] for f in vornax["functions"]]
        check(nids == [nid_of(n) for n in names], "vornax NIDs are not SHA-1 NIDs of the functions in slot order")
        check([f["address"] for f in vornax["functions"]] == [symbols.get(n) for n in names],
              "vornax function addresses differ from the functions' symbols")

    # Imports.
    kernel = cache_value(build, "VORNAX_KERNEL_LIBRARY_IMPORTS").upper() in ("ON", "1", "TRUE", "YES")
    table = read_imports(os.path.join(here, "imports.tsv"), kernel_names=kernel)
    expected = {library: services for library, services in table}
    found = {lib["name"]: lib for lib in image.imports}
    check(set(found) == set(expected), f"imported libraries {sorted(found)} differ from the table's {sorted(expected)}")
    for library, services in expected.items():
        lib = found.get(library)
        if not lib:
            continue
        check(lib["attributes"] == library_attributes(library), f"{library}: attributes 0x{lib['attributes']:04X}")
        check([f["nid"] for f in lib["functions"]] == [nid_of(s) for s in services],
              f"{library}: NIDs differ from the table's services")
        check(all(f["stub_words"] == prxinfo.STUB_WORDS for f in lib["functions"]),
              f"{library}: a stub is not jr $ra; nop")
        check([f["stub"] for f in lib["functions"]] == [symbols.get(s) for s in services],
              f"{library}: stubs are not the services' symbols")

    # Symbols: nothing undefined in the link; whatever the objects leave
    # undefined is a stub of the table.
    check(not [s for s in elf.symbols()[1:] if s.shndx == SHN_UNDEF and s.name],
          "vornax.elf has undefined symbols")
    stubs = {s for _, services in table for s in services}
    objects = [o for o in glob.glob(os.path.join(build, "CMakeFiles", "console_*.dir", "**", "*.obj"),
                                    recursive=True) if "console_imports" not in o]
    defined, undefined = set(), set()
    for o in objects:
        for s in Elf(open(o, "rb").read()).symbols()[1:]:
            if s.name and s.bind in (1, 2):
                (undefined if s.shndx == SHN_UNDEF else defined).add(s.name)
    strays = sorted(undefined - defined - stubs)
    check(not strays, f"undefined symbols that are no import stub: {strays}")
    unused = sorted(stubs - undefined)
    if unused:
        print(f"note: imported but not called: {', '.join(unused)}")

    # Relocations.
    types = {t for _, _, t, _ in image.relocations}
    check(types <= KEPT_RELOCATIONS, f"relocation types {sorted(types - KEPT_RELOCATIONS)} kept")
    check(all(sym == 0 for _, _, _, sym in image.relocations), "relocations keep symbol bits")
    check(all(0 <= o < image.filesz for _, o, _, _ in image.relocations), "a relocation lies outside the segment")
    check(any(s.type == SHT_CONSOLE_REL for s in image.elf.sections), "no relocation section of type 0x700000A0")

    # Footprint: the module's record is zero-initialised storage, carried in
    # no file, and the image keeps within its budget.
    record = next((s for s in elf.symbols() if s.name == "g_player"), None)
    record_section = elf.sections[record.shndx] if record and 0 < record.shndx < len(elf.sections) else None
    check(record_section is not None and record_section.type == SHT_NOBITS,
          f"g_player is not in zero-initialised storage (section {record_section.name if record_section else None})")
    size = os.path.getsize(os.path.join(build, "vornax.prx"))
    check(size <= IMAGE_BUDGET, f"vornax.prx is {size} bytes, more than {IMAGE_BUDGET}")
    return objects


def code_refusals(elf):
    """Each word of the executable sections that the console's CPU lacks:
    (section, address, word, why)."""
    out = []
    for s in elf.sections:
        if s.flags & SHF_EXECINSTR:
            out += [(s.name, a, w, why) for a, w, why in console_isa.refused(elf.contents(s), s.addr)]
    return out


def hi_lo_hazards(elf):
    """Each write to HI/LO too soon after a move from it: (section, address
    of the move, address of the write, its word)."""
    out = []
    for s in elf.sections:
        if s.flags & SHF_EXECINSTR:
            out += [(s.name, a, b, w) for a, b, w in console_isa.hi_lo_hazards(elf.contents(s), s.addr)]
    return out


def check_code(build, objects):
    for path in objects + [os.path.join(build, "vornax.elf")]:
        flags = Elf(open(path, "rb").read()).flags
        check(flags & 0xF000 == EF_MIPS_ABI_EABI32 and flags & 0xF0000000 == EF_MIPS_ARCH_2,
              f"{os.path.basename(path)}: ELF flags 0x{flags:08X} are not EABI32 and MIPS II")
    # Word by word, not by the disassembler's names: the console's own
    # multiply-accumulate is a word the assembler has no name for, and a
    # MIPS32 instruction must be refused whatever the listing calls it.
    elf = Elf(open(os.path.join(build, "vornax.elf"), "rb").read())
    refusals = code_refusals(elf)
    check(not refusals, f"{len(refusals)} instructions the console's CPU lacks, the first: "
          + ", ".join(f"{s}+0x{a:x}: 0x{w:08x} ({why})" for s, a, w, why in refusals[:5]))
    hazards = hi_lo_hazards(elf)
    check(not hazards, f"{len(hazards)} writes to HI/LO within two instructions of an mfhi/mflo, the first: "
          + ", ".join(f"{s}+0x{a:x} then +0x{b:x}: 0x{w:08x}" for s, a, b, w in hazards[:5]))
    names = {console_isa.decode(w)[0] for s in elf.sections if s.flags & SHF_EXECINSTR
             for (w,) in struct.iter_unpack("<I", elf.contents(s)[:s.size // 4 * 4])}
    check("break" in names, "no division check by break found")


def check_client_stubs(build):
    with open(os.path.join(build, "vornax-stubs.S")) as f:
        generated = f.read()
    with open(os.path.join(here, "vornax-stubs.S")) as f:
        committed = f.read()
    check(generated == committed, "console/vornax-stubs.S differs from the build's (copy the build's over it)")


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    objects = check_image(argv[1])
    check_code(argv[1], objects)
    check_client_stubs(argv[1])
    for f in failures:
        print(f"FAIL: {f}")
    if failures:
        sys.exit(1)
    print("vornax.prx: all checks passed")


if __name__ == "__main__":
    main(sys.argv)
