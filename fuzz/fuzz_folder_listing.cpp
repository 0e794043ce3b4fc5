// Any folder listing through the scan and the player: names of any bytes
// and length, files and folders, attribute words of any value, any number
// of entries, a listing that fails part way, a folder path of any length,
// any start index, either order and repeat mode, and files that vanish or a
// card that is pulled while the list plays.
//
// Besides the state rules, the scan is held to what the track list promises:
// the names taken are exactly the listed non-folder entries ending in
// ".mp3" (any case) that fit a slot and, behind the folder, a path, in
// listing order, at most 200 of them.
#include <set>

#include "fuzz_support.h"

namespace {

struct Entry {
  std::string name;
  bool folder = false;
  bool forced = false;
  uint32_t attributes = 0;
};

std::string fuzzed_name(FuzzedDataProvider& in) {
  std::string name;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {  // a plain name with a chosen ending
      static const char* const ENDINGS[] = {".mp3", ".MP3", ".Mp3", ".mp4", "mp3", ".mp3 ", ""};
      name = std::string(in.ConsumeIntegralInRange<size_t>(0, 90), 'a');
      name += ENDINGS[in.ConsumeIntegralInRange<size_t>(0, 6)];
      break;
    }
    case 1:  // very long
      name = std::string(in.ConsumeIntegralInRange<size_t>(200, 400), 'b') + ".mp3";
      break;
    default:  // any bytes
      name = in.ConsumeRandomLengthString(120);
      break;
  }
  // The card's names hold neither '/' nor NUL, and "." and ".." are its own.
  for (char& c : name) {
    if (c == '/') c = '_';
    if (c == '\0') c = '\x01';
  }
  if (name.empty() || name == "." || name == "..") name = "x";
  return name;
}

bool eligible(const Entry& e, size_t folder_length) {
  const uint32_t attributes = e.forced ? e.attributes : (e.folder ? IO_ATTR_DIRECTORY : IO_ATTR_FILE);
  if ((attributes & IO_ATTR_DIRECTORY) != 0) return false;
  // The listing hands out at most 255 characters of a name.
  const std::string listed = e.name.substr(0, DIR_ENTRY_NAME_SIZE - 1);
  if (listed.size() < 4 || listed.size() > TRACK_NAME_SIZE - 1) return false;
  if (folder_length + listed.size() > PATH_SIZE - 1) return false;
  std::string tail = listed.substr(listed.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".mp3";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t folder_name_length = in.ConsumeIntegralInRange<size_t>(1, 260);
  const std::string folder = "ms0:/" + std::string(folder_name_length, 'F') + "/";
  const int fail_after = in.ConsumeIntegralInRange<int>(-1, 300);  // -1: the listing never fails
  const int32_t mode = in.ConsumeIntegralInRange<int32_t>(0, 3);
  const int32_t start_index = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 260)
                                               : in.ConsumeIntegral<int32_t>();
  const bool shuffle = in.ConsumeBool();
  const uint8_t events = in.ConsumeIntegral<uint8_t>();

  // The listing, in the card's order: the dot entries, then names in the
  // order first added (adding a name again replaces that file in place).
  std::vector<Entry> entries;
  std::set<std::string> names;
  const int count = in.ConsumeIntegralInRange<int>(0, 260);
  for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    Entry e;
    e.name = fuzzed_name(in);
    e.folder = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      e.forced = true;
      e.attributes = in.ConsumeIntegral<uint32_t>();
    }
    if (!names.insert(e.name).second) continue;
    entries.push_back(e);
  }

  fuzz::Harness h;
  h.load();
  sim::MemoryCard& card = h.board.card();
  card.add_folder(folder);
  static const char* const CONTENTS[] = {"short_3frames_48k.mp3", "empty.mp3", "tone_1s_440.mp3"};
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string path = folder + entries[i].name;
    if (path.size() > static_cast<size_t>(sim::MAX_PATH_BYTES)) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i--));
      continue;
    }
    if (entries[i].folder) {
      card.add_folder(path);
    } else {
      card.add_file(path, fuzz::fixture(CONTENTS[i % 3]));
    }
    if (entries[i].forced) card.set_listed_attributes(path, entries[i].attributes);
  }
  if (fail_after >= 0) card.fail_dir_reads_after(folder, fail_after);

  // What the scan must take.
  std::vector<std::string> expected;
  std::vector<Entry> listed = {{".", true, false, 0}, {"..", true, false, 0}};
  listed.insert(listed.end(), entries.begin(), entries.end());
  if (fail_after >= 0 && static_cast<size_t>(fail_after) < listed.size()) listed.resize(fail_after);
  for (const Entry& e : listed) {
    if (expected.size() < MAX_TRACKS && eligible(e, folder.size())) expected.push_back(e.name);
  }

  g_player.random_mode = shuffle ? 1 : 0;  // as the control thread's order toggle stores it
  const int32_t result = h.call(
      [&] { return player_play_folder(folder.c_str(), nullptr, 0, start_index, mode, 0); }, "play");
  if (folder.size() > PATH_SIZE - 1) {
    if (result != VORNAX_ERROR_REFUSED) fuzz::fail("play", "an overlong folder path was taken");
    h.finish();
    return 0;
  }
  if (g_player.track_count != static_cast<int32_t>(expected.size())) {
    fuzz::fail("scan", "took " + std::to_string(g_player.track_count) + " names, not " +
                           std::to_string(expected.size()));
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != g_player.track_names[i]) fuzz::fail("scan", "slot " + std::to_string(i));
  }

  for (int step = 0; step < 6; ++step) {
    h.run(sim::milliseconds(400), "playing the list");
    if ((events >> step & 1) == 0) continue;
    switch (step % 3) {
      case 0:
        if (!entries.empty()) card.remove(folder + entries[events % entries.size()].name);
        break;
      case 1:
        h.call([] { return player_next(); }, "next");
        break;
      case 2:
        card.remove_card();
        h.run(sim::milliseconds(300), "card out");
        card.insert_card();
        break;
    }
  }
  h.finish();
  return 0;
}
