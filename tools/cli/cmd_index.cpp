// trelan-cli index check FILE [--key int32|int64|text]   walk the tree, check every invariant
// trelan-cli index dump FILE [--key int32|int64|text]    every node with its entries
//
// The key type comes from the node size and the file's name ("RobaPc.idx"
// text, "KupacPc.idx" int32, "Nard.idx" and "Items.idx" int64) unless --key
// gives it. Neither command changes the file.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <type_traits>

#include "index/IndexCheck.h"
#include "index/MIndex.h"
#include "platform/Text.h"
#include "storage/MFileException.h"
#include "tools/cli/Cli.h"

namespace trelan::cli {
namespace {

// Checks or dumps an index file named on the command line. Run sorts out the arguments, reads the
// 16-byte header with plain stdio and settles the key type, from --key or else from the file's
// name and node size. It then passes the file to CheckIndexFile or picks the Dump instance for
// that key type. Dump compares the header with the layout its index type expects, then prints the
// nodes by number instead of following child links, so a node that no other node points to is
// listed too.
struct FileHeader {
  int32_t count = 0, nodeSize = 0, extSize = 0, root = 0;
  long length = 0;
};

// Returns false only when the file cannot be opened. Fields that a short file does not reach stay
// 0: with 10 bytes, count and nodeSize are filled in, extSize and root are not. Callers that need
// the whole header must check length.
bool ReadHeader(const std::string& path, FileHeader* h) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char b[16] = {};
  size_t got = std::fread(b, 1, sizeof b, f);
  std::fseek(f, 0, SEEK_END);
  h->length = std::ftell(f);
  std::fclose(f);
  if (got >= 8) {
    h->count = static_cast<int32_t>(DecodeFixed32(b));
    h->nodeSize = static_cast<int32_t>(DecodeFixed32(b + 4));
  }
  if (got >= 12) h->extSize = static_cast<int32_t>(DecodeFixed32(b + 8));
  if (got >= 16) h->root = static_cast<int32_t>(DecodeFixed32(b + 12));
  return true;
}

// Appends "  KEY RECNO" (a text key in quotes) to *line.
template <class T>
void AppendEntry(const typename T::Key& k, int32_t recNo, std::string* line) {
  line->append("  ");
  if constexpr (std::is_same_v<T, TextKeyTraits>) {
    line->push_back('"');
    line->append(T::Format(k));
    line->push_back('"');
  } else {
    line->append(T::Format(k));
  }
  // An int32 takes at most 11 characters ("-2147483648"), so 16 are enough. to_chars writes no
  // terminating zero, hence the append by pointer range.
  char digits[16];
  line->push_back(' ');
  line->append(digits, std::to_chars(digits, digits + sizeof digits, recNo).ptr);
}

template <class T>
int Dump(const std::string& path, const FileHeader& h) {
  using Index = MIndex<T>;
  Out(Format("header: %d nodes, node size %d, extension size %d, root %d", h.count, h.nodeSize, h.extSize,
             h.root));
  // The image buffer and the decoding use the size fixed at compile time; with another size in the
  // file, the node boundaries would not line up.
  if (h.nodeSize != Index::kNodeSize) {
    Err(Format("node size %d, expected %d", h.nodeSize, Index::kNodeSize));
    return kFailed;
  }
  if (h.extSize != 4) {
    Err(Format("extension size %d, expected 4", h.extSize));
    return kFailed;
  }
  // Takes the larger of the header's count and the number of whole nodes after the 16 header
  // bytes. With a count of 5 and room for 7 nodes, all 7 are printed; with a count of 9, the loop
  // goes on past the seventh, so that the missing part is reported below.
  long whole = h.length >= 16 ? (h.length - 16) / Index::kNodeSize : 0;
  int32_t nodes = static_cast<int32_t>(std::max<long>(whole, h.count));
  Index index;
  index.OpenPath(Utf8ToWide(path), Index::kNodeSize, MFile::FlagHeader, 0);
  unsigned char image[Index::kNodeSize];
  typename Index::NodeView v;
  std::string entry;  // one line per entry, thousands of them
  for (int32_t n = 1; n <= nodes; ++n) {
    try {
      index.ReadNodeImage(n, image);
    } catch (const MFileException&) {
      Err(Format("node %d: cut short by the end of the file", n));
      return kFailed;
    }
    Index::DecodeNode(image, &v);
    std::string line = Format("node %d: ", n);
    // A value other than 0 or 1 is printed as it stands, so a damaged node can still be seen in
    // the dump.
    if (v.isLeaf == 1) line += "leaf";
    else if (v.isLeaf == 0) line += "internal";
    else line += Format("isLeaf %d", v.isLeaf);
    line += Format(", count %d", v.rawCount);
    if (v.isLeaf == 1) line += Format(", next leaf %d", v.nextLeaf);
    Out(line);
    if (!v.children.empty()) {
      std::string c = "  children:";
      for (int32_t child : v.children) c += Format(" %d", child);
      Out(c);
    }
    // Runs over the decoded keys and not up to rawCount, which is the number printed in the node's
    // heading; recNos must hold an entry for each key.
    for (size_t i = 0; i < v.keys.size(); ++i) {
      entry.clear();
      AppendEntry<T>(v.keys[i], v.recNos[i], &entry);
      Out(entry);
    }
  }
  index.CloseFile(false);
  return kOk;
}

int Run(Context& ctx) {
  const std::vector<std::string>& a = ctx.args;
  if (a.empty() || (a[0] != "check" && a[0] != "dump"))
    return UsageError("index: expected check or dump");
  std::string file;
  std::string key;
  for (size_t i = 1; i < a.size(); ++i) {
    // The option needs a word after it; a "--key" at the end falls through to the unexpected
    // argument error, as does a second file name.
    if (a[i] == "--key" && i + 1 < a.size()) {
      key = a[++i];
    } else if (a[i].rfind("--key=", 0) == 0) {
      // 6 is the length of "--key=". Nothing after the '=' leaves key empty, which counts as not
      // given.
      key = a[i].substr(6);
    } else if (file.empty() && a[i].rfind("--", 0) != 0) {
      file = a[i];
    } else {
      return UsageError("index: unexpected argument " + a[i]);
    }
  }
  if (file.empty()) return UsageError("index " + a[0] + ": FILE missing");

  FileHeader h;
  if (!ReadHeader(file, &h)) {
    Err("cannot read " + file);
    return kFailed;
  }
  IndexKeyType type;
  if (key == "int32") {
    type = IndexKeyType::Int32;
  } else if (key == "int64") {
    type = IndexKeyType::Int64;
  } else if (key == "text") {
    type = IndexKeyType::Text;
  } else if (!key.empty()) {
    return UsageError("index: --key must be int32, int64 or text");
  } else {
    std::u16string name = BareName(Utf8ToWide(file));
    // The node size comes from the header just read, so the header is needed before the type can
    // be settled.
    if (!KeyTypeOf(name, h.nodeSize, &type))
      return UsageError("index: cannot tell the key type of " + file + "; give --key int32|int64|text");
  }

  if (a[0] == "check") {
    IndexCheckResult r = CheckIndexFile(Utf8ToWide(file), type);
    if (r.ok) {
      Out(r.Summary());
      return kOk;
    }
    // The violation is the result of the check, so it goes to standard output, and the exit status
    // marks the failure.
    Out(r.violation);
    return kFailed;
  }
  // Applies to dump alone; check has already returned and leaves a short file to CheckIndexFile.
  if (h.length < 16) {
    Err(Format("the file has %ld bytes, fewer than the 16 of its header", h.length));
    return kFailed;
  }
  switch (type) {
    case IndexKeyType::Int32: return Dump<Int32KeyTraits>(file, h);
    case IndexKeyType::Int64: return Dump<Int64KeyTraits>(file, h);
    case IndexKeyType::Text: return Dump<TextKeyTraits>(file, h);
  }
  // The cases above cover the three key types Run can choose; this return gives the function a
  // value on the path after the switch.
  return kFailed;
}

TRELAN_CLI_COMMAND("index", "index check|dump FILE [--key int32|int64|text]", Run);

}  // namespace
}  // namespace trelan::cli
