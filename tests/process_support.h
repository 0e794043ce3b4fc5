// What the tests that run vornax-sim as a process share.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test {

// A finished process: its exit status and what it printed.
struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs vornax-sim (through the build's emulator, if any) in `dir` with the
// environment words `env` and the arguments `args`, capturing its output.
inline Result run_vornax_sim(const std::filesystem::path& dir, const std::string& args,
                             const std::string& env = "") {
  const std::string command = "cd '" + dir.string() + "' && env " + env +
                              " " VORNAX_RUN_PREFIX " '" VORNAX_BINARY_DIR "/vornax-sim' " + args +
                              " >out.txt 2>err.txt";
  Result r;
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(dir / "out.txt");
  r.err = slurp(dir / "err.txt");
  return r;
}

// A new empty folder under the system's temporary folder.
inline std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make " << pattern;
  return pattern;
}

}  // namespace test
