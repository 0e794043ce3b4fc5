// The module's writable static data lives in one section of its own, all
// zero at load: the console's loader zeroes it, and the simulator's loader
// zeroes it each time it loads the module, as the console does when it
// loads the module from the memory card. On the console the section is
// part of .bss (its name makes the compiler emit it without contents), so
// the image carries none of it; on the host the linker marks its bounds
// (__start_vornax_data, __stop_vornax_data) for the simulator's loader.
#pragma once

#if defined(VORNAX_CONSOLE)
#define MODULE_DATA __attribute__((section(".bss.vornax_data")))
#else
#define MODULE_DATA __attribute__((section("vornax_data")))
#endif
