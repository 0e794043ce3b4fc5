"""The console image's file formats, for the build (console/) and the tools
(tools/prxinfo, tools/elf2prx): the ELF reader, NIDs, the import table, and
the module image read back. Callers outside tools/ put tools/ on PYTHONPATH."""
