// How long the card keeps a caller waiting on each call.
#include "sim/io/memory_card.h"

namespace sim {

uint64_t MemoryCard::busy_ns(Work work, int64_t bytes) const {
  switch (work) {
    case Work::OPEN:
      return uint64_t{latency_.open_us} * 1000;
    case Work::READ:
      return uint64_t{latency_.call_us} * 1000 +
             uint64_t{latency_.byte_ns} * static_cast<uint64_t>(bytes > 0 ? bytes : 0);
    case Work::CALL:
      return uint64_t{latency_.call_us} * 1000;
  }
  return 0;
}

}  // namespace sim
