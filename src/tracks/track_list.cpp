#include "tracks/track_list.h"

#include <string.h>

#include "core/player_state.h"
#include "platform/services.h"

namespace {

constexpr char TRACK_EXTENSION[] = ".mp3";
constexpr int EXTENSION_LENGTH = 4;

// Bounded length: a directory entry's name is NUL-terminated within its field.
int name_length(const char* name, int capacity) {
  int n = 0;
  while (n < capacity && name[n] != '\0') ++n;
  return n;
}

bool is_track(const DirEntry& entry, int length) {
  if ((entry.status.attributes & IO_ATTR_DIRECTORY) != 0) return false;
  if (length < EXTENSION_LENGTH || length >= DIR_ENTRY_NAME_SIZE) return false;
  return ascii_casecmp(entry.name + length - EXTENSION_LENGTH, TRACK_EXTENSION) == 0;
}

}  // namespace

void scan_folder() {
  // The player thread selects only while track_count is non-zero, so the
  // list is held off until the count is stored whole at the end.
  g_player.track_count = 0;
  const int32_t folder = sceIoDopen(g_player.folder_path);
  if (folder < 0) return;
  // Where the teardown finds it: the thread scanning may be ended in the
  // middle of a read (the module unloads while the card works).
  g_player.scan_handle = folder;
  const int folder_length = name_length(g_player.folder_path, PATH_SIZE);
  int32_t count = 0;
  while (sceIoDread(folder, &g_player.dir_entry) > 0) {
    const int length = name_length(g_player.dir_entry.name, DIR_ENTRY_NAME_SIZE);
    if (!is_track(g_player.dir_entry, length)) continue;
    if (length > TRACK_NAME_SIZE - 1 || folder_length + length > PATH_SIZE - 1) continue;
    if (count == MAX_TRACKS) break;
    memcpy(g_player.track_names[count], g_player.dir_entry.name, static_cast<size_t>(length));
    g_player.track_names[count][length] = '\0';
    ++count;
  }
  if (g_player.scan_handle == folder) g_player.scan_handle = -1;
  sceIoDclose(folder);
  g_player.track_count = count;
}

void compose_track_path() {
  // The scan let in only names that fit behind this folder, and selection
  // only yields listed slots; should either ever fail, the path is left
  // empty, so that its open fails rather than replaying the previous file.
  const int32_t index = g_player.track_index;
  g_player.track_path[0] = '\0';
  if (index < 0 || index >= MAX_TRACKS) return;
  const int folder_length = name_length(g_player.folder_path, PATH_SIZE - 1);
  const char* name = g_player.track_names[index];
  const int length = name_length(name, TRACK_NAME_SIZE - 1);
  if (folder_length + length > PATH_SIZE - 1) return;
  memcpy(g_player.track_path, g_player.folder_path, static_cast<size_t>(folder_length));
  memcpy(g_player.track_path + folder_length, name, static_cast<size_t>(length));
  g_player.track_path[folder_length + length] = '\0';
}

int ascii_casecmp(const char* a, const char* b) {
  auto fold = [](char c) {
    const int byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
  };
  for (;; ++a, ++b) {
    if (*a == '\0') return 0 - fold(*b);
    if (fold(*a) != fold(*b)) return fold(*a) - fold(*b);
  }
}
