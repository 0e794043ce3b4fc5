// Counts the heap allocations libmad's own code makes. The program that
// links this file has its allocator replaced: an allocation counts when the
// instruction that called the allocator lies in libmad's code, whoever
// called libmad.
#pragma once

#include <cstdint>

namespace bench {

// Finds libmad in the process and starts counting from zero.
void start_counting_libmad_allocations();
int64_t libmad_allocations();

}  // namespace bench
