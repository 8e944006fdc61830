#include "platform/Faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace trelan::faults {
namespace {

// Covers operations first to first + times - 1. With times at 0 nothing is planned and count
// stands still.
struct Plan {
  int first = 0;
  int times = 0;
  int32_t cause = 0;
  int count = 0;
};

// A file as the model knows it: what its disk holds, and the changes since
// its last flush, in their order.
struct Change {
  bool resize = false;
  uint64_t offset = 0;  // or the new length
  std::string bytes;
};
// One file's content, apart from its names. durable is the content at the last flush, or when the
// model met the file; pending is replayed on top of it in order.
struct Node {
  std::string durable;
  std::vector<Change> pending;
};
using FileKey = std::pair<dev_t, ino_t>;

struct Model {
  std::vector<Node> nodes;
  // The node of every file that has a name now.
  std::map<FileKey, size_t> live;
  // Per folder met, the names its disk holds and their nodes.
  std::map<std::string, std::map<std::string, size_t>> durableFolders;
  std::mt19937 random;
  bool randomSubset = false;
  // Nonzero: what the disk keeps of an unflushed write is decided per
  // block of this many bytes.
  size_t blockBytes = 0;
};

struct State {
  // Indexed by the numeric value of Op, so a new Op needs a larger array.
  Plan plans[4];
  int stopAfter = 0;
  StopMode stopMode = StopMode::Exit;
  int writes = 0;
  int flushes = 0;
  bool stopped = false;
  bool tracking = false;
  int64_t freeLimit = -1;
  Model model;
};

State& S() {
  static State s;
  return s;
}

// The hooks run on every thread that does file work (an archive's large
// entries unpack on threads of their own): one at a time. The file a
// removal or a rename replaces is noted before the call and forgotten
// after it, on the thread that makes it.
thread_local std::optional<FileKey> goingAway;
std::recursive_mutex& HookMutex() {
  static std::recursive_mutex m;
  return m;
}

// Uses pread so that the descriptor's own offset stays put. A write-only descriptor yields an
// empty string, which suits the newly created files AfterOpen passes in.
std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

std::string ReadAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out = ReadAll(fd);
  ::close(fd);
  return out;
}

// The folder of a path, as one spelling for every way of naming it; empty
// when it does not exist.
std::string FolderOf(const std::string& path) {
  // "/tmp/a" gives "/tmp", "/a" gives "/" and a bare "a" gives "."; realpath then makes one key of
  // them for durableFolders.
  size_t cut = path.find_last_of('/');
  std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) return {};
  return real;
}

// Takes the folder itself where FolderOf takes a file in it; both must end in the same spelling to
// reach the same entry.
std::string Canonical(const std::string& folder) {
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) return {};
  return real;
}

// The plain files of a folder with their keys.
std::map<std::string, FileKey> List(const std::string& folder) {
  std::map<std::string, FileKey> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out[name] = {st.st_dev, st.st_ino};
  }
  ::closedir(d);
  return out;
}

// For a file not yet known, the content found now becomes durable, so this has to run before the
// file is changed.
size_t NodeFor(const FileKey& key, const std::string& pathNow) {
  Model& m = S().model;
  auto it = m.live.find(key);
  if (it != m.live.end()) return it->second;
  m.nodes.push_back(Node{ReadAll(pathNow), {}});
  m.live[key] = m.nodes.size() - 1;
  return m.nodes.size() - 1;
}

// A folder met for the first time: all that is in it counts as on the disk.
void Meet(const std::string& folder) {
  Model& m = S().model;
  // A folder is met once only; listing it again would make unflushed creates and renames count as
  // durable.
  if (folder.empty() || m.durableFolders.count(folder)) return;
  std::map<std::string, size_t> names;
  for (const auto& [name, key] : List(folder)) names[name] = NodeFor(key, folder + "/" + name);
  m.durableFolders[folder] = std::move(names);
}

std::optional<FileKey> KeyOfPath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileKey{st.st_dev, st.st_ino};
}

// The pointer goes into the nodes vector, so it is valid only until another node is added.
Node* NodeOfFd(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return nullptr;
  Model& m = S().model;
  auto it = m.live.find({st.st_dev, st.st_ino});
  return it == m.live.end() ? nullptr : &m.nodes[it->second];
}

void Apply(std::string& image, const Change& c) {
  if (c.resize) {
    image.resize(static_cast<size_t>(c.offset), '\0');
    return;
  }
  // A write past the end fills the gap with zeros: one byte at offset 5 of a 3-byte image makes it
  // 6 long, with bytes 3 and 4 zero.
  size_t end = static_cast<size_t>(c.offset) + c.bytes.size();
  if (image.size() < end) image.resize(end, '\0');
  image.replace(static_cast<size_t>(c.offset), c.bytes.size(), c.bytes);
}

// A file cut with a block size: every block an unflushed write touched
// holds its old or its new bytes, and the length is the old or the new one.
std::string BlockImage(const Node& n, size_t block, std::mt19937& random) {
  std::string latest = n.durable;
  std::set<size_t> dirty;
  for (const Change& c : n.pending) {
    Apply(latest, c);
    if (!c.resize && !c.bytes.empty())
      for (size_t b = c.offset / block; b <= (c.offset + c.bytes.size() - 1) / block; ++b) dirty.insert(b);
  }
  const size_t length = (random() & 1) ? latest.size() : n.durable.size();
  std::string image(length, '\0');
  image.replace(0, std::min(length, n.durable.size()), n.durable, 0, std::min(length, n.durable.size()));
  for (size_t b : dirty) {
    if (!(random() & 1)) continue;
    const size_t from = b * block;
    if (from >= length || from >= latest.size()) continue;
    const size_t count = std::min({block, length - from, latest.size() - from});
    image.replace(from, count, latest, from, count);
  }
  return image;
}

// What the disk holds of a file after the cut.
// What the file holds now: its disk's bytes with every change since.
std::string Current(const Node& n) {
  std::string image = n.durable;
  for (const Change& c : n.pending) Apply(image, c);
  return image;
}

std::string Image(Node& n) {
  Model& m = S().model;
  if (m.blockBytes) return BlockImage(n, m.blockBytes, m.random);
  std::string image = n.durable;
  if (m.randomSubset)
    for (const Change& c : n.pending)
      if (m.random() & 1) Apply(image, c);
  return image;
}

// Works with direct system calls, not CFile, so restoring triggers no hooks.
void Cut() {
  Model& m = S().model;
  for (auto& [folder, names] : m.durableFolders) {
    // Names the disk never got are removed first, then the durable ones are written back. After an
    // unflushed rename of a over b, b receives its old content again and a is recreated.
    for (const auto& [name, key] : List(folder))
      if (!names.count(name)) ::unlink((folder + "/" + name).c_str());
    for (const auto& [name, id] : names) {
      std::string image = Image(m.nodes[id]);
      int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      for (size_t done = 0; done < image.size();) {
        ssize_t w = ::write(fd, image.data() + done, image.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      ::close(fd);
    }
  }
  // With tracking off, a second CutPower does nothing.
  S().tracking = false;
  S().stopped = true;
}

}  // namespace

void FailNth(Op op, int first, int32_t cause, int times) {
  Plan& p = S().plans[static_cast<int>(op)];
  p.first = first;
  p.times = times;
  p.cause = cause;
  p.count = 0;
}

void StopAfterWrite(int n, StopMode mode, uint32_t seed) {
  State& s = S();
  s.stopAfter = n;
  s.stopMode = mode;
  s.writes = 0;
  s.flushes = 0;
  s.model = Model{};
  s.tracking = IsPowerCut(mode);
  s.model.randomSubset = mode == StopMode::PowerCutRandom;
  s.model.blockBytes = mode == StopMode::PowerCutPages     ? kPageBytes
                       : mode == StopMode::PowerCutSectors ? kSectorBytes
                                                           : 0;
  s.model.random.seed(seed);
}

bool IsPowerCut(StopMode mode) {
  return mode == StopMode::PowerCut || mode == StopMode::PowerCutRandom || mode == StopMode::PowerCutPages ||
         mode == StopMode::PowerCutSectors;
}

// Returns normally, whereas a cut reached through AfterChange ends in a thrown SimulatedStop.
void CutPower() {
  if (S().tracking) Cut();
}

void LimitFreeSpace(int64_t bytes) { S().freeLimit = bytes; }

bool Stopped() {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  return S().stopped;
}
int WriteCount() { return S().writes; }
int FlushCount() { return S().flushes; }
void Reset() { S() = State{}; }

namespace hook {

int32_t Check(Op op) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  Plan& p = S().plans[static_cast<int>(op)];
  if (p.times <= 0) return 0;
  ++p.count;
  if (p.count >= p.first && p.count < p.first + p.times) return p.cause;
  return 0;
}

void AfterChange() {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  State& s = S();
  ++s.writes;
  if (s.stopAfter <= 0 || s.writes != s.stopAfter) return;
  switch (s.stopMode) {
    case StopMode::Exit:
      _exit(kStopExitCode);
    case StopMode::Freeze:
      s.stopped = true;
      break;
    case StopMode::PowerCut:
    case StopMode::PowerCutRandom:
    case StopMode::PowerCutPages:
    case StopMode::PowerCutSectors:
      Cut();
      break;
  }
  throw SimulatedStop{};
}

void AfterFlush() {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  ++S().flushes;
}

void BeforeOpen(const std::string& path) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  if (S().tracking) Meet(FolderOf(path));
}

void AfterOpen(int fd) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  if (!S().tracking) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  Model& m = S().model;
  FileKey key{st.st_dev, st.st_ino};
  auto known = m.live.find(key);
  if (known != m.live.end()) {
    // A file the model holds bytes for that is empty now was emptied, or
    // removed and its number taken again by a new file, without the model
    // seeing it (a plain unlink or truncate, another process): it is
    // emptied here, as an open that truncates would have done.
    Node& n = m.nodes[known->second];
    if (st.st_size == 0 && !Current(n).empty()) n.pending.push_back({true, 0, {}});
    return;
  }
  // Not in its folder when the model met it: this open created it.
  m.nodes.push_back(Node{ReadAll(fd), {}});
  m.live[key] = m.nodes.size() - 1;
}

void BeforeChange(int fd, const std::string& path) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  if (!S().tracking) return;
  Meet(FolderOf(path));
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_nlink > 0) NodeFor({st.st_dev, st.st_ino}, path);
}

void Wrote(int fd, uint64_t offset, const void* data, uint32_t count) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  if (!S().tracking) return;
  if (Node* n = NodeOfFd(fd)) n->pending.push_back({false, offset, std::string(static_cast<const char*>(data), count)});
}

void Resized(int fd, uint64_t length) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  if (!S().tracking) return;
  if (Node* n = NodeOfFd(fd)) n->pending.push_back({true, length, {}});
}

bool Synced(int fd) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  if (S().tracking) {
    if (Node* n = NodeOfFd(fd)) {
      for (const Change& c : n->pending) Apply(n->durable, c);
      n->pending.clear();
    }
  }
  // What a test can see of a flush is the model's; the disk's own is slow
  // and shows nothing.
  return true;
}

void BeforeUnlink(const std::string& path) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  if (!S().tracking) return;
  Meet(FolderOf(path));
  goingAway = KeyOfPath(path);
}

void AfterUnlink() {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  if (!S().tracking) return;
  Model& m = S().model;
  if (goingAway) m.live.erase(*goingAway);
  goingAway.reset();
}

void BeforeRename(const std::string& from, const std::string& to) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  if (!S().tracking) return;
  Meet(FolderOf(from));
  Meet(FolderOf(to));
  std::optional<FileKey> moved = KeyOfPath(from), replaced = KeyOfPath(to);
  if (moved) NodeFor(*moved, from);
  goingAway = replaced != moved ? replaced : std::nullopt;
}

void AfterRename() {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  AfterUnlink();
}

int64_t FreeSpace(int64_t real) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  const int64_t limit = S().freeLimit;
  return limit >= 0 && (real < 0 || real > limit) ? limit : real;
}

bool FolderSynced(const std::string& folder) {
  const std::lock_guard<std::recursive_mutex> lock(HookMutex());
  std::string real = Canonical(folder);
  if (real.empty()) return false;
  if (!S().tracking) return true;
  std::map<std::string, size_t> names;
  for (const auto& [name, key] : List(real)) names[name] = NodeFor(key, real + "/" + name);
  S().model.durableFolders[real] = std::move(names);
  return true;
}

}  // namespace hook

}  // namespace trelan::faults
