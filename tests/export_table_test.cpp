// The libraries the module exports: names, attributes, slot order and NIDs.
#include "api/export_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/module.h"
#include "core/nid.h"
#include "sim/library/library_calls.h"
#include "vornax.h"

namespace {

using Address = void (*)();

// Casts any function pointer to the single Address type, so functions with different signatures
// can be compared with the table's addresses.
template <class F>
Address erase(F* function) {
  return reinterpret_cast<Address>(function);
}

TEST(ExportTable, VornaxListsTheTwelveFunctionsInSlotOrder) {
  struct Slot {
    const char* name;
    Address address;
  };
  // The order of this list is the slot order the table must follow; entry i is checked against
  // functions[i].
  const Slot slots[] = {
      {"player_get_status", erase(&player_get_status)},
      {"player_play_file", erase(&player_play_file)},
      {"player_play_folder", erase(&player_play_folder)},
      {"player_stop", erase(&player_stop)},
      {"player_set_pause", erase(&player_set_pause)},
      {"player_reopen", erase(&player_reopen)},
      {"player_release", erase(&player_release)},
      {"player_set_volume", erase(&player_set_volume)},
      {"player_next", erase(&player_next)},
      {"player_reserved", erase(&player_reserved)},
      {"player_get_resume_info", erase(&player_get_resume_info)},
      {"player_shutdown", erase(&player_shutdown)},
  };
  EXPECT_STREQ(vornax_library.name, "vornax");
  EXPECT_EQ(vornax_library.version, 0);
  EXPECT_EQ(vornax_library.attributes, 0x4001);
  EXPECT_EQ(vornax_library.variable_count, 0);
  // ASSERT rather than EXPECT, so that the loop below never indexes past the table's functions.
  ASSERT_EQ(vornax_library.function_count, std::size(slots));
  std::set<uint32_t> nids;
  for (size_t i = 0; i < std::size(slots); ++i) {
    const ExportedFunction& f = vornax_library.functions[i];
    // Messages number the slots from one.
    EXPECT_STREQ(f.name, slots[i].name) << "slot " << i + 1;
    EXPECT_EQ(f.address, slots[i].address) << f.name;
    // Each slot's NID must be the one nid_of derives from its name.
    EXPECT_EQ(f.nid, nid_of(slots[i].name)) << f.name;
    nids.insert(f.nid);
  }
  EXPECT_EQ(nids.size(), std::size(slots));  // no two functions share a NID
}

TEST(ExportTable, SystemLibraryCarriesTheModuleEntries) {
  // The system library carries no name, unlike vornax.
  EXPECT_EQ(system_library.name, nullptr);
  ASSERT_EQ(system_library.function_count, 2);
  EXPECT_EQ(system_library.functions[0].nid, 0xD632ACDBu);  // module_start
  EXPECT_EQ(system_library.functions[0].address, erase(&module_start));
  EXPECT_EQ(system_library.functions[1].nid, 0xCEE8593Cu);  // module_stop
  EXPECT_EQ(system_library.functions[1].address, erase(&module_stop));
  ASSERT_EQ(system_library.variable_count, 1);
  EXPECT_EQ(system_library.variables[0].nid, 0xF01D73A7u);  // module_info
  EXPECT_EQ(system_library.variables[0].address, &module_info);
}

TEST(ExportTable, CallsResolveByNid) {
  // player_next is the ninth slot in the list above, so its entry is functions[8].
  EXPECT_EQ(sim::find_export("player_next"), &vornax_library.functions[8]);
  EXPECT_EQ(sim::find_export("module_start"), nullptr);  // not a vornax function
  // Calling through a NID that the table does not hold throws std::out_of_range instead of jumping
  // anywhere.
  EXPECT_THROW(sim::call_export<decltype(player_reserved)>(nid_of("player_missing")),
               std::out_of_range);
  // A listed function called through the macro returns what the function returns, 0 for
  // player_reserved.
  EXPECT_EQ(VORNAX_CALL(player_reserved), 0);
}

}  // namespace
