// BufferingScope: the block cache of a record file for the length of a
// scope.
#pragma once

#include "storage/MFile.h"

namespace trelan {

// Starts the file's block cache; the cache ends with the scope also when it
// is left by an exception (its errors are dropped then). End ends it at a
// point of the caller's choosing and lets the error of writing back pass on.
class BufferingScope {
public:
  explicit BufferingScope(MFile& f) : file_(f) { file_.StartBuffering(); }
  ~BufferingScope() {
    try {
      file_.EndBuffering();
    } catch (...) {
    }
  }
  void End() { file_.EndBuffering(); }
  BufferingScope(const BufferingScope&) = delete;
  BufferingScope& operator=(const BufferingScope&) = delete;

private:
  MFile& file_;
};

}  // namespace trelan
