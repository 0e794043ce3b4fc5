// The module uses no heap: not its own code, and not libmad on its behalf.
// This program replaces the allocator and counts every allocation made while
// a module thread runs its own code (a console service runs on the kernel's
// stack, so the simulator's own bookkeeping is not counted).
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>

#include "core/player_state.h"
#include "platform/services.h"
#include "sim/board.h"
#include "../test_support.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {

char* g_main_stack_low = nullptr;
char* g_main_stack_high = nullptr;
int g_module_allocations = 0;
bool g_counting = false;

void note_allocation() {
  if (!g_counting || !sim::Board::exists()) return;
  sim::Thread* t = sim::Board::current().kernel().current();
  char* frame = static_cast<char*>(__builtin_frame_address(0));
  const bool on_kernel_stack = frame >= g_main_stack_low && frame < g_main_stack_high;
  if (t != nullptr && t->module_owned && !on_kernel_stack) ++g_module_allocations;
}

void find_main_stack() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  void* low = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  g_main_stack_low = static_cast<char*>(low);
  g_main_stack_high = g_main_stack_low + size;
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
  note_allocation();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  note_allocation();
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  note_allocation();
  return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
  note_allocation();
  return __libc_memalign(a, n);
}
}

namespace {

using NoHeap = test::LoadedBoard;

TEST_F(NoHeap, PlayingFilesAllocatesNothing) {
  find_main_stack();
  const char* files[] = {"tone_1s_440.mp3", "vbr_stereo_44k.mp3", "mono_44k.mp3",
                         "stereo_22k.mp3", "layer2_stereo_44k.mp3", "id3v2_big.mp3"};
  for (const char* f : files) board.card().add_file(std::string("ms0:/") + f, test::fixture(f));
  g_counting = true;
  for (const char* f : files) {
    request_file(std::string("ms0:/") + f, 1);
    board.run_for(sim::seconds(3));
  }
  // The repeat path and the teardown too.
  request_file("ms0:/tone_1s_440.mp3", 2);
  board.run_for(sim::seconds(2.5));
  board.loader().stop();
  board.run_for(sim::milliseconds(100));
  g_counting = false;
  EXPECT_TRUE(board.loader().unloaded());
  EXPECT_GT(board.audio().blocks(7).size(), 200u);
  EXPECT_EQ(g_module_allocations, 0);
}

// The counter itself works: an allocation made by a module thread's own
// code is seen.
TEST_F(NoHeap, TheCounterSeesAnAllocationInModuleCode) {
  find_main_stack();
  g_module_allocations = 0;
  g_counting = true;
  const int32_t id = board.kernel().create_thread(
      "allocating", [](uint32_t, void*) {
        std::free(std::malloc(16));
        return 0;
      },
      20, 0x4000, 0, true);
  board.kernel().start_thread(id, 0, nullptr);
  board.run_for(sim::milliseconds(10));
  g_counting = false;
  EXPECT_EQ(g_module_allocations, 1);
}

}  // namespace
