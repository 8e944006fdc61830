// Scratch folders and file helpers for the setup tests.
#ifndef TRELAN_TESTS_SETUP_SCRATCH_H
#define TRELAN_TESTS_SETUP_SCRATCH_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace setup_test {

namespace fs = std::filesystem;

// The ten files removal deletes, and the program's files it must leave.
inline const std::vector<std::string> kListed = {
    "Local.cfg",  "Trelan.cfg", "KupacFlt.dat", "KupacPc.dat", "RobaFlt.dat",
    "RobaPc.dat", "Trebov.dat", "KupacPc.idx",  "RobaPc.idx",  "trelan.zip"};
inline const std::vector<std::string> kKept = {"Nard.dat",  "Nard.idx",    "Items.dat",  "Items.idx",
                                               "Rem.dat",   "KupacPc.upd", "RobaPc.upd"};

// A fresh folder under the temporary folder, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tsetup-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

inline void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names of the entries in folder (links included, not followed).
inline std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

inline std::set<std::string> AllDataNames() {
  std::set<std::string> names(kListed.begin(), kListed.end());
  names.insert(kKept.begin(), kKept.end());
  return names;
}

// Fills folder with every listed and every kept file, each holding its own name.
inline void FillWithData(const fs::path& folder) {
  for (const auto& name : AllDataNames()) WriteFile(folder / name, name);
}

inline std::u16string ToU16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

}  // namespace setup_test

#endif
