/*
 * Tests a simulated memory card that serves paths under "ms0:/" from files added in memory or from
 * a host folder. Each test gets a fresh card holding only SONG with the ten bytes "0123456789", so
 * offsets and contents line up digit for digit. The helpers read_some and names_in wrap read and
 * the dopen, dread, dclose sequence. Fault hooks are switched on the card while descriptors stay
 * open: removal, injected read and listing errors, shrinking and deleting. Host-folder tests build
 * a temporary tree with symbolic links, and TearDown deletes it.
 */
#include "sim/io/memory_card.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sim/errors.h"

namespace {

// The suite is named after the class, so the fixture shadows sim::MemoryCard here.
using namespace sim;

// Its digits make a read show where it started: seeking to 7 and reading 4 yields "789".
constexpr const char* SONG = "ms0:/PSP/MUSIC/a.mp3";

// No terminating NUL is copied, so "0123456789" makes a 10-byte file.
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct ReadResult {
  int32_t result;
  std::string bytes;
};

// The buffer holds count + 1 bytes, so data() points at real storage even when count is 0. The
// string is then cut to the returned length. Errors and end of file both leave it empty; 4 bytes
// read at offset 8 return 2 and "89".
ReadResult read_some(sim::MemoryCard& card, int32_t fd, uint32_t count) {
  std::string buffer(count + 1, '\0');
  int32_t result = card.read(fd, buffer.data(), count);
  buffer.resize(result > 0 ? result : 0);
  return {result, buffer};
}

// The loop stops at the first dread that is not positive, so an error ends the list as quietly as
// the end does. A failed dopen is only flagged by the expectation, and its negative value is still
// passed on.
std::vector<std::string> names_in(sim::MemoryCard& card, const char* folder) {
  int32_t dd = card.dopen(folder);
  EXPECT_GE(dd, 0) << folder;
  std::vector<std::string> names;
  DirEntry entry;
  while (card.dread(dd, &entry) > 0) names.push_back(entry.name);
  card.dclose(dd);
  return names;
}

class MemoryCard : public ::testing::Test {
 protected:
  // Every test starts from this one file, so counts such as opens_of(SONG) begin at zero.
  void SetUp() override { card.add_file(SONG, bytes_of("0123456789")); }
  // base stays empty unless use_host_folder ran, so only host-folder tests delete anything on
  // disk.
  void TearDown() override {
    if (!base.empty()) std::filesystem::remove_all(base);
  }

  // A host folder holding a link out to /etc, a link to a file beside the
  // card, and a link that stays inside.
  void use_host_folder() {
    // The process id keeps concurrent test processes apart. Clearing first removes a tree left by
    // an earlier run with the same id.
    base =
        std::filesystem::temp_directory_path() / ("vornax_memory_card_" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / "card" / "sub");
    std::filesystem::create_directories(base / "outside");
    // "../outside/o.mp3" lands beside the card folder, not in it. Each file holds "host:" plus its
    // name, so "host:a.mp3" is 10 bytes, which the read test relies on.
    for (const char* name :
         {"b.mp3", "a.mp3", "B.mp3", "\xc3\xa9.mp3", "sub/x.mp3", "../outside/o.mp3"}) {
      std::ofstream(base / "card" / name) << "host:" << name;
    }
    // These three links lead out to a system folder, out to the file beside the card by an
    // absolute path, and to a.mp3 by a relative path that stays inside.
    std::filesystem::create_directory_symlink("/etc", base / "card" / "out");
    std::filesystem::create_symlink(base / "outside" / "o.mp3", base / "card" / "sub" / "o.mp3");
    std::filesystem::create_symlink("a.mp3", base / "card" / "in.mp3");
    card.use_host_folder(base / "card");
  }

  sim::MemoryCard card;
  std::filesystem::path base;
};

// Every spelling must fail as a bad path from both open and dopen. This includes ".." steps that
// would climb back inside, such as "ms0:/PSP/../PSP/MUSIC/a.mp3", a device with no slash, another
// device, the empty string and null. The final count shows none of them reached SONG.
TEST_F(MemoryCard, PathsOutsideTheCardAreRefused) {
  const char* paths[] = {"ms0:/..",
                         "ms0:/../etc/passwd",
                         "ms0:/PSP/../PSP/MUSIC/a.mp3",
                         "ms0:/PSP/MUSIC/..",
                         "ms0://..//x",
                         "/etc/passwd",
                         "host0:/x",
                         "",
                         "ms0:",
                         "ms0:PSP/MUSIC/a.mp3",
                         "ms1:/PSP",
                         nullptr};
  for (const char* path : paths) {
    SCOPED_TRACE(path ? path : "(null)");
    EXPECT_EQ(card.open(path, IO_READ_ONLY, IO_PERMISSIONS), ERROR_BAD_PATH);
    EXPECT_EQ(card.dopen(path), ERROR_BAD_PATH);
  }
  EXPECT_EQ(card.opens_of(SONG), 0);
}

TEST_F(MemoryCard, PathLengthIsBoundedWithoutReadingPastTheLimit) {
  // "ms0:/" plus MAX_PATH_BYTES - 5 letters is exactly MAX_PATH_BYTES characters. That length is
  // accepted and fails only because no such file exists.
  std::string longest = "ms0:/" + std::string(MAX_PATH_BYTES - 5, 'a');
  EXPECT_EQ(card.open(longest.c_str(), IO_READ_ONLY, 0), ERROR_NOT_FOUND);
  // Exactly one byte too many and no NUL: the scan must stop inside the block.
  std::unique_ptr<char[]> unterminated(new char[MAX_PATH_BYTES + 1]);
  std::memset(unterminated.get(), 'a', MAX_PATH_BYTES + 1);
  std::memcpy(unterminated.get(), "ms0:/", 5);
  // The block is allocated at exactly MAX_PATH_BYTES + 1 bytes, so a length scan that went looking
  // for a NUL would read past it.
  EXPECT_EQ(card.open(unterminated.get(), IO_READ_ONLY, 0), ERROR_BAD_PATH);
  EXPECT_EQ(card.dopen(unterminated.get()), ERROR_BAD_PATH);
}

// The device prefix ignores case, and repeated slashes and "." steps collapse. Names below it keep
// their case, as the lower-case "psp/music" spelling shows.
TEST_F(MemoryCard, SpellingsOfOnePathReachTheSameFile) {
  for (const char* path :
       {"MS0:/PSP/MUSIC/a.mp3", "Ms0:/PSP//MUSIC///a.mp3", "ms0:/./PSP/./MUSIC/a.mp3"}) {
    int32_t fd = card.open(path, IO_READ_ONLY, 0);
    EXPECT_GE(fd, 3) << path;
    EXPECT_EQ(card.close(fd), 0);
  }
  EXPECT_EQ(card.opens_of(SONG), 3);
  EXPECT_EQ(card.open("ms0:/psp/music/a.mp3", IO_READ_ONLY, 0), ERROR_NOT_FOUND);
}

// Each case fails before a descriptor exists, so the open counts and opens_of stay at zero. A file
// used as a middle folder is not found, while dopen on a file is refused as not a folder.
TEST_F(MemoryCard, OpenRefusesWhatItCannotServe) {
  struct Case {
    const char* path;
    bool folder;  // dopen instead of open
    int32_t flags;
    int32_t expected;
  } cases[] = {
      {SONG, false, 2, ERROR_READ_ONLY},
      {SONG, false, 3, ERROR_READ_ONLY},
      {SONG, false, IO_READ_ONLY | 0x200, ERROR_READ_ONLY},
      {"ms0:/PSP/MUSIC/", false, IO_READ_ONLY, ERROR_IS_A_FOLDER},
      {"ms0:/", false, IO_READ_ONLY, ERROR_IS_A_FOLDER},
      {"ms0:/PSP/MUSIC/b.mp3", false, IO_READ_ONLY, ERROR_NOT_FOUND},
      {"ms0:/PSP/MUSIC/a.mp3/x", false, IO_READ_ONLY, ERROR_NOT_FOUND},
      {SONG, true, 0, ERROR_NOT_A_FOLDER},
      {"ms0:/PSP/GAME", true, 0, ERROR_NOT_FOUND},
  };
  for (const Case& c : cases) {
    int32_t result = c.folder ? card.dopen(c.path) : card.open(c.path, c.flags, IO_PERMISSIONS);
    EXPECT_EQ(result, c.expected) << c.path << " flags " << c.flags;
  }
  EXPECT_EQ(card.open_file_count() + card.open_folder_count(), 0);
  EXPECT_EQ(card.opens_of(SONG), 0);
}

// Each case opens a fresh descriptor at offset 0. A failed seek leaves it there, so the read still
// gives "0123". Going to 25, past the end, is allowed and reads nothing. END with -11 would land
// at -1, and END with the largest int64 overflows; both are refused.
TEST_F(MemoryCard, SeekThenRead) {
  constexpr int64_t BIG = std::numeric_limits<int64_t>::max();
  struct Case {
    int32_t whence;
    int64_t offset;
    int64_t seek_result;
    std::string bytes;  // then read up to 4 bytes
  } cases[] = {
      {IO_SEEK_SET, 0, 0, "0123"},
      {IO_SEEK_SET, 8, 8, "89"},
      {IO_SEEK_END, -3, 7, "789"},
      {IO_SEEK_END, 0, 10, ""},
      {IO_SEEK_SET, 25, 25, ""},
      {IO_SEEK_CUR, -1, ERROR_BAD_SEEK, "0123"},
      {IO_SEEK_END, -11, ERROR_BAD_SEEK, "0123"},
      {IO_SEEK_END, BIG, ERROR_BAD_SEEK, "0123"},
      {3, 0, ERROR_ILLEGAL_ARGUMENT, "0123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "whence " << c.whence << " offset " << c.offset);
    int32_t fd = card.open(SONG, IO_READ_ONLY, 0);
    EXPECT_EQ(card.lseek(fd, c.offset, c.whence), c.seek_result);
    ReadResult r = read_some(card, fd, 4);
    EXPECT_EQ(r.result, static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(r.bytes, c.bytes);
    card.close(fd);
  }
}

// The empty reads past the end each return 0 and leave the position at 10. A null buffer is
// refused only when count is nonzero.
TEST_F(MemoryCard, ReadsAdvanceToEndOfFile) {
  int32_t fd = card.open(SONG, IO_READ_ONLY, 0);
  for (const char* expected : {"0123", "4567", "89", "", ""}) {
    EXPECT_EQ(read_some(card, fd, 4).bytes, expected);
  }
  EXPECT_EQ(card.read(fd, nullptr, 0), 0);
  EXPECT_EQ(card.read(fd, nullptr, 1), ERROR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(card.lseek(fd, 0, IO_SEEK_CUR), 10);
}

// The dot entries come first, then the others in the order they were added. Adding SONG again
// keeps its third place and takes the 8-byte size of "replaced". The 300-byte name is cut to
// DIR_ENTRY_NAME_SIZE - 1 bytes plus a NUL, and filling the entry with 0xAB first exposes any byte
// left unwritten. The root listing has no dot entries.
TEST_F(MemoryCard, FolderListsDotsFirstThenInsertionOrderInWholeEntries) {
  const std::string long_name(300, 'x');
  card.add_file("ms0:/PSP/MUSIC/z.mp3", bytes_of("zz"));
  card.add_folder("ms0:/PSP/MUSIC/sub");
  card.add_file("ms0:/PSP/MUSIC/\xc3\xa9t\xc3\xa9.mp3", {});
  card.add_file("ms0:/PSP/MUSIC/" + long_name, bytes_of("L"));
  card.add_file(SONG, bytes_of("replaced"));  // keeps its place, takes the new size
  struct Expected {
    std::string name;
    uint32_t attributes;
    int64_t size;
  } expected[] = {
      {".", IO_ATTR_DIRECTORY, 0},
      {"..", IO_ATTR_DIRECTORY, 0},
      {"a.mp3", IO_ATTR_FILE, 8},
      {"z.mp3", IO_ATTR_FILE, 2},
      {"sub", IO_ATTR_DIRECTORY, 0},
      {"\xc3\xa9t\xc3\xa9.mp3", IO_ATTR_FILE, 0},
      {long_name.substr(0, DIR_ENTRY_NAME_SIZE - 1), IO_ATTR_FILE, 1},
  };
  for (const char* folder : {"ms0:/PSP/MUSIC", "ms0:/PSP/MUSIC/"}) {
    int32_t dd = card.dopen(folder);
    DirEntry entry;
    for (const Expected& e : expected) {
      std::memset(&entry, 0xAB, sizeof(entry));
      ASSERT_EQ(card.dread(dd, &entry), 1) << e.name;
      EXPECT_EQ(std::string(entry.name), e.name);
      EXPECT_EQ(entry.status.attributes, e.attributes);
      EXPECT_EQ(entry.status.size, e.size);
      EXPECT_EQ(entry.status.mode, e.attributes == IO_ATTR_FILE ? 0x21FF : 0x11FF);
      EXPECT_EQ(entry.status.modified.year, 0);
      EXPECT_EQ(entry.private_data, 0u);
      EXPECT_EQ(entry.name[DIR_ENTRY_NAME_SIZE - 1], '\0');
    }
    EXPECT_EQ(card.dread(dd, &entry), 0);
    EXPECT_EQ(card.dread(dd, &entry), 0);
    EXPECT_EQ(card.dclose(dd), 0);
  }
  EXPECT_EQ(names_in(card, "ms0:/"), std::vector<std::string>{"PSP"});
}

// Every access fails while the card is out, but closing still works: the open count drops from 2
// to 1. Descriptors keep their position across removal, so fd, which had read 4 bytes, next reads
// "4567".
TEST_F(MemoryCard, RemovedCardFailsEveryAccessUntilReinserted) {
  int32_t fd = card.open(SONG, IO_READ_ONLY, 0);
  int32_t other_fd = card.open(SONG, IO_READ_ONLY, 0);
  int32_t dd = card.dopen("ms0:/PSP");
  read_some(card, fd, 4);
  card.remove_card();
  DirEntry entry;
  char buffer[4];
  EXPECT_EQ(card.open(SONG, IO_READ_ONLY, 0), ERROR_NO_CARD);
  EXPECT_EQ(card.dopen("ms0:/PSP"), ERROR_NO_CARD);
  EXPECT_EQ(card.read(fd, buffer, 4), ERROR_NO_CARD);
  EXPECT_EQ(card.dread(dd, &entry), ERROR_NO_CARD);
  EXPECT_EQ(card.lseek(fd, 0, IO_SEEK_SET), ERROR_NO_CARD);
  EXPECT_EQ(card.close(other_fd), 0);
  EXPECT_EQ(card.open_file_count(), 1);
  card.insert_card();
  EXPECT_EQ(read_some(card, fd, 4).bytes, "4567");
  EXPECT_EQ(card.dread(dd, &entry), 1);
}

TEST_F(MemoryCard, ReadFailsOnceItWouldReachTheInjectedOffset) {
  int32_t fd = card.open(SONG, IO_READ_ONLY, 0);  // opened before the fault: still affected
  // The double-slash spelling still reaches SONG, and the descriptor opened earlier is affected. A
  // read fails if its range would include byte 6: 0+6 ends just before it, 0+7 and 4+4 cover it,
  // and 10+4 has no bytes to read, so it returns 0. Passing -1 turns the fault off.
  card.fail_reads_from("ms0:/PSP//MUSIC/a.mp3", 6);
  struct Case {
    int64_t start;
    uint32_t count;
    int32_t expected;
  } cases[] = {{0, 6, 6},        {5, 1, 1},        {0, 7, ERROR_IO},
               {4, 4, ERROR_IO}, {6, 1, ERROR_IO}, {10, 4, 0}};
  for (const Case& c : cases) {
    card.lseek(fd, c.start, IO_SEEK_SET);
    EXPECT_EQ(read_some(card, fd, c.count).result, c.expected) << c.start << "+" << c.count;
  }
  card.fail_reads_from(SONG, -1);
  card.lseek(fd, 0, IO_SEEK_SET);
  EXPECT_EQ(read_some(card, fd, 10).result, 10);
}

// The first limit reads succeed and every later one fails, even at all = 5, where a sixth read
// would otherwise return 0. Each call replaces the limit, and folder G, with its dots and one
// file, is not affected.
TEST_F(MemoryCard, FolderReadFailsAfterTheInjectedCount) {
  for (const char* name : {"ms0:/F/1.mp3", "ms0:/F/2.mp3", "ms0:/F/3.mp3"}) card.add_file(name, {});
  card.add_file("ms0:/G/1.mp3", {});
  const int all = 5;  // dot entries and three files
  for (int limit : {0, 2, 4, all}) {
    card.fail_dir_reads_after("ms0:/F", limit);
    int32_t dd = card.dopen("ms0:/F/");
    DirEntry entry;
    for (int i = 0; i < limit; ++i) EXPECT_EQ(card.dread(dd, &entry), 1) << limit;
    EXPECT_EQ(card.dread(dd, &entry), ERROR_IO) << limit;  // even where the listing would end
    EXPECT_EQ(card.dread(dd, &entry), ERROR_IO) << limit;
    card.dclose(dd);
  }
  EXPECT_EQ(names_in(card, "ms0:/G").size(), 3u);
}

// Shrinking to 6 after 4 bytes were read leaves "45". The later request for 100 does not grow the
// file back. lseek and the listing both report the new size; the loop stops with entry holding
// a.mp3.
TEST_F(MemoryCard, ShrinkIsSeenByOpenDescriptors) {
  int32_t fd = card.open(SONG, IO_READ_ONLY, 0);
  read_some(card, fd, 4);
  card.shrink_file(SONG, 6);
  card.shrink_file(SONG, 100);  // never grows
  EXPECT_EQ(read_some(card, fd, 10).bytes, "45");
  EXPECT_EQ(read_some(card, fd, 10).result, 0);
  EXPECT_EQ(card.lseek(fd, 0, IO_SEEK_END), 6);
  int32_t dd = card.dopen("ms0:/PSP/MUSIC");
  DirEntry entry;
  while (card.dread(dd, &entry) == 1 && std::string(entry.name) != "a.mp3") {
  }
  EXPECT_EQ(entry.status.size, 6);
}

// A descriptor to a removed file fails reads and seeks with ERROR_IO but can still be closed.
// Removing it again, or removing a folder, returns false. A file added later under the same path
// is read from its start.
TEST_F(MemoryCard, RemovedFileFailsOpenDescriptorsAndNewOpens) {
  int32_t fd = card.open(SONG, IO_READ_ONLY, 0);
  ASSERT_TRUE(card.remove(SONG));
  EXPECT_EQ(read_some(card, fd, 4).result, ERROR_IO);
  EXPECT_EQ(card.lseek(fd, 0, IO_SEEK_SET), ERROR_IO);
  EXPECT_EQ(card.open(SONG, IO_READ_ONLY, 0), ERROR_NOT_FOUND);
  EXPECT_FALSE(card.remove(SONG));
  EXPECT_FALSE(card.remove("ms0:/PSP/MUSIC"));
  EXPECT_EQ(card.close(fd), 0);
  card.add_file(SONG, bytes_of("new"));
  int32_t again = card.open(SONG, IO_READ_ONLY, 0);
  EXPECT_EQ(read_some(card, again, 4).bytes, "new");
}

// File and folder descriptors are checked by kind: closed, of the other kind, negative, zero and
// never-issued numbers all fail. The last check shows a new file descriptor is numbered above the
// last folder descriptor, so the numbers keep rising across both kinds.
TEST_F(MemoryCard, MisusedDescriptorsAreRefused) {
  int32_t fd = card.open(SONG, IO_READ_ONLY, 0);
  int32_t dd = card.dopen("ms0:/PSP");
  int32_t closed_fd = card.open(SONG, IO_READ_ONLY, 0);
  int32_t closed_dd = card.dopen("ms0:/PSP");
  ASSERT_EQ(card.close(closed_fd), 0);
  ASSERT_EQ(card.dclose(closed_dd), 0);
  char buffer[4];
  DirEntry entry;
  // Closed, of the other kind, never issued.
  for (int32_t bad : {closed_fd, dd, -1, 0, closed_dd + 100}) {
    EXPECT_EQ(card.read(bad, buffer, 4), ERROR_BAD_DESCRIPTOR) << bad;
    EXPECT_EQ(card.lseek(bad, 0, IO_SEEK_SET), ERROR_BAD_DESCRIPTOR) << bad;
    EXPECT_EQ(card.close(bad), ERROR_BAD_DESCRIPTOR) << bad;
  }
  for (int32_t bad : {closed_dd, fd, -1, 0, closed_dd + 100}) {
    EXPECT_EQ(card.dread(bad, &entry), ERROR_BAD_DESCRIPTOR) << bad;
    EXPECT_EQ(card.dclose(bad), ERROR_BAD_DESCRIPTOR) << bad;
  }
  EXPECT_GT(card.open(SONG, IO_READ_ONLY, 0), closed_dd);  // numbers are not reused
  EXPECT_EQ(card.close(fd), 0);
  EXPECT_EQ(card.dclose(dd), 0);
}

// Descriptors start at 3. One past the limit is refused. Closing one frees a slot, and the new
// number is higher than every earlier one, bringing the count back to the limit.
TEST_F(MemoryCard, OpenDescriptorsAreLimited) {
  struct Case {
    std::function<int32_t()> open;
    std::function<int32_t(int32_t)> close;
    std::function<int()> count;
    int limit;
  } cases[] = {
      {[&] { return card.open(SONG, IO_READ_ONLY, 0); }, [&](int32_t d) { return card.close(d); },
       [&] { return card.open_file_count(); }, MAX_OPEN_FILES},
      {[&] { return card.dopen("ms0:/PSP"); }, [&](int32_t d) { return card.dclose(d); },
       [&] { return card.open_folder_count(); }, MAX_OPEN_FOLDERS},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> open;
    for (int i = 0; i < c.limit; ++i) open.push_back(c.open());
    EXPECT_GE(*std::min_element(open.begin(), open.end()), 3);
    EXPECT_EQ(c.count(), c.limit);
    EXPECT_EQ(c.open(), ERROR_TOO_MANY_OPEN);
    EXPECT_EQ(c.close(open.front()), 0);
    EXPECT_GT(c.open(), open.back());
    EXPECT_EQ(c.count(), c.limit);
  }
}

// Host listings come in byte order, so "B" comes before "a", and the é name, whose first byte is
// 0xC3, comes after the ASCII names. The root has no dot entries, and the links leading out are
// left off both lists. Remove refuses the outside link, so its target survives, and shrinking is
// refused with a logic_error.
TEST_F(MemoryCard, HostFolderListsInByteOrderAndRefusesLinksLeadingOut) {
  use_host_folder();
  std::vector<std::string> root = {"B.mp3", "a.mp3", "b.mp3", "in.mp3", "sub", "\xc3\xa9.mp3"};
  EXPECT_EQ(names_in(card, "ms0:/"), root);
  EXPECT_EQ(names_in(card, "ms0:/sub"), (std::vector<std::string>{".", "..", "x.mp3"}));
  for (const char* path : {"ms0:/out", "ms0:/out/passwd", "ms0:/sub/o.mp3"}) {
    EXPECT_EQ(card.open(path, IO_READ_ONLY, 0), ERROR_BAD_PATH) << path;
    EXPECT_EQ(card.dopen(path), ERROR_BAD_PATH) << path;
  }
  EXPECT_FALSE(card.remove("ms0:/sub/o.mp3"));
  EXPECT_TRUE(std::filesystem::exists(base / "outside" / "o.mp3"));
  EXPECT_THROW(card.shrink_file("ms0:/a.mp3", 1), std::logic_error);
}

// in.mp3 resolves to a.mp3, which holds "host:a.mp3", so after seeking to 5 the read gives "a.mp3"
// and the end is at 10. Removing b.mp3 deletes the host file, and its open descriptor then fails.
TEST_F(MemoryCard, HostFolderFilesAreReadAndRemoved) {
  use_host_folder();
  int32_t fd = card.open("ms0:/in.mp3", IO_READ_ONLY, 0);
  EXPECT_EQ(card.lseek(fd, 5, IO_SEEK_SET), 5);
  EXPECT_EQ(read_some(card, fd, 100).bytes, "a.mp3");
  EXPECT_EQ(card.lseek(fd, 0, IO_SEEK_END), 10);
  int32_t removed_fd = card.open("ms0:/b.mp3", IO_READ_ONLY, 0);
  ASSERT_TRUE(card.remove("ms0:/b.mp3"));
  EXPECT_FALSE(std::filesystem::exists(base / "card" / "b.mp3"));
  EXPECT_EQ(read_some(card, removed_fd, 4).result, ERROR_IO);
  EXPECT_EQ(card.open("ms0:/b.mp3", IO_READ_ONLY, 0), ERROR_NOT_FOUND);
}

}  // namespace
