// The sync log: one line for each send, download and FTP test, in
// "trelan.log" in the program folder, for support to read what happened on a
// device. A line is
//   2026-12-26 09:41:07<TAB>send<TAB>failed<TAB>00100005.txt<TAB>cause
// time in local time, the operation, "ok", "failed" or "cancelled", the
// order file or archive concerned (may be empty) and, for a failure, the
// message the operator saw, its lines joined by " / ". No password or other
// secret is ever passed here. The file is its owner's only (0600), never
// written through a link, and kept below kMaxBytes: when a line would pass
// the cap, the older half of the lines is dropped.
//
// Writing the log never fails an operation: a log that cannot be written is
// left as it is.
#pragma once

#include <cstddef>
#include <string>

namespace trelan {

class SyncLog {
public:
  static constexpr const char16_t* kFileName = u"trelan.log";
  static constexpr size_t kMaxBytes = 256 * 1024;

  // Appends one line to folder's log (folder ends in a separator).
  static void Append(const std::u16string& folder, const std::string& operation, const std::string& result,
                     const std::u16string& subject, const std::u16string& cause = {});
};

// One operation's line, written when the scope ends: "failed" unless Ok()
// or Cancelled() was called; Fail() records the cause of the failure (the
// first one given is kept, it is the one the operator saw first).
class SyncLogEntry {
public:
  SyncLogEntry(std::u16string folder, std::string operation, std::u16string subject = {});
  ~SyncLogEntry();
  SyncLogEntry(const SyncLogEntry&) = delete;
  SyncLogEntry& operator=(const SyncLogEntry&) = delete;

  void SetSubject(const std::u16string& subject) { subject_ = subject; }
  void Ok() { result_ = "ok"; }
  void Cancelled() { result_ = "cancelled"; }
  void Fail(const std::u16string& cause) {
    if (cause_.empty()) cause_ = cause;
    result_ = "failed";
  }

private:
  std::u16string folder_;
  std::string operation_;
  std::u16string subject_;
  std::string result_ = "failed";
  std::u16string cause_;
};

}  // namespace trelan
