// The module's writable static data lives in one section of its own, so that
// a loader can put back the load-time image each time the module is loaded,
// as the console does when it reads the module from the memory card.
#pragma once

#define MODULE_DATA __attribute__((section("vornax_data")))
