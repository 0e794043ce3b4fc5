/* Link of the console image: one segment from address 0, relocations kept
   (-q) so that tools/elf2prx can hand them to the console's loader. The
   section names are the ones the loader and tools/prxinfo read. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(module_start)

SECTIONS
{
  . = 0;
  .text : {
    *(.text .text.*)
  }
  .sceStub.text : ALIGN(4) { KEEP(*(.sceStub.text)) }

  .lib.ent : ALIGN(4) {
    __lib_ent_top = .;
    KEEP(*(.lib.ent))
    __lib_ent_bottom = .;
  }
  .lib.stub : ALIGN(4) {
    __lib_stub_top = .;
    KEEP(*(.lib.stub))
    __lib_stub_bottom = .;
  }

  /* The module-info record, module_info of src/core/module.cpp. */
  .rodata.sceModuleInfo : ALIGN(16) { KEEP(*(.rodata.module_info)) }
  .rodata.sceResident : ALIGN(4) { KEEP(*(.rodata.sceResident)) }
  .rodata.sceNid : ALIGN(4) { KEEP(*(.rodata.sceNid)) }
  .rodata : ALIGN(16) {
    *(.rodata .rodata.*)
    *(.data.rel.ro .data.rel.ro.*)
  }

  .data : ALIGN(16) {
    *(.data .data.*)
  }
  /* No static constructors: nothing would run them. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "the image has static constructors")

  /* Nothing is addressed through $gp (-G0); the record carries a value all
     the same, the usual one past the start of the data. */
  _gp = ALIGN(16) + 0x7FF0;

  /* Zero-initialised storage, the module's record (MODULE_DATA,
     .bss.vornax_data) included: not in the file, zeroed by the loader. */
  .bss : ALIGN(16) {
    *(.sbss .sbss.* .bss .bss.* COMMON)
    KEEP(*(.bss.vornax_data))
  }
  _end = .;

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.pdr) *(.reginfo) *(.MIPS.abiflags)
    *(.MIPS.options) *(.gnu.attributes) *(.mdebug.*) *(.eh_frame)
    *(.gcc_except_table) *(.fini_array .dtors)
  }
}
