// Benchmark helpers: a scratch folder for a benchmark's files.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace trelan::bench {

// A new folder /tmp/<prefix>-XXXXXX, removed with everything in it when
// this goes. When it cannot be made the benchmark ends (exit status 1).
class TempFolder {
public:
  explicit TempFolder(const char* prefix) {
    std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(templ.data())) std::exit(1);
    path_ = templ;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Without a closing '/'.
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

}  // namespace trelan::bench
