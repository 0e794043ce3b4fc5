/*
 * Counts the heap allocations made directly from libmad's code. The process's malloc, calloc,
 * realloc and memalign are replaced by versions that check their return address against libmad's
 * executable segments, then forward to glibc's own allocators. start_counting_libmad_allocations
 * must run first, to find those segments and zero the count; libmad_allocations then reads the
 * running total.
 */
#include "libmad_allocations.h"

#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// glibc's internal allocators, which the replacements call so that they do not call themselves.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

namespace bench {
namespace {

// libmad's executable segments; found once, before counting starts.
constexpr int MAX_RANGES = 4;
struct CodeRange {
  uintptr_t begin, end;
};
CodeRange g_ranges[MAX_RANGES];
int g_range_count = 0;
int64_t g_allocations = 0;

void note(const void* caller) {
  const auto address = reinterpret_cast<uintptr_t>(caller);
  for (int i = 0; i < g_range_count; ++i) {
    // Only a return address inside libmad's code counts, so an allocation that reaches malloc
    // through another library's function is not counted.
    if (address >= g_ranges[i].begin && address < g_ranges[i].end) ++g_allocations;
  }
}

int find_libmad(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libmad") == nullptr) return 0;
  for (int i = 0; i < info->dlpi_phnum && g_range_count < MAX_RANGES; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
      const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
      g_ranges[g_range_count++] = {begin, begin + segment.p_memsz};
    }
  }
  // Returning 1 stops dl_iterate_phdr at the first object whose name contains "libmad".
  return 1;
}

}  // namespace

void start_counting_libmad_allocations() {
  // The ranges are looked up only once, so a later call only resets the count.
  if (g_range_count == 0) dl_iterate_phdr(find_libmad, nullptr);
  if (g_range_count == 0) {
    std::fprintf(stderr, "bench: libmad is not loaded as a shared library; cannot count\n");
    std::exit(2);
  }
  g_allocations = 0;
}

int64_t libmad_allocations() { return g_allocations; }

}  // namespace bench

extern "C" {
void* malloc(size_t n) {
  bench::note(__builtin_return_address(0));
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  bench::note(__builtin_return_address(0));
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  bench::note(__builtin_return_address(0));
  return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
  bench::note(__builtin_return_address(0));
  return __libc_memalign(a, n);
}
}
