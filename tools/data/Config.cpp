// trelan-data config: "Trelan.cfg", the company's central settings, from a
// key=value file. Keys not given are zero (empty for deliveryOptions);
// lines starting with '#' are comments.
#include <cstring>
#include <map>
#include <sstream>

#include "platform/Text.h"
#include "tools/data/DataTool.h"

namespace trelan::datatool {
namespace {

// ReadConfigIni finds a row by its key, checks the parsed number against lo and hi (both allowed)
// and stores it through the member pointer, so the reader has no code per integer setting. The
// last field ends the refusal text, as in "priceEditable: 2 is not 0 or 1".
struct IntKey {
  int32_t TrelanCfgRec::*member;
  int32_t lo;
  int32_t hi;
  const char* what;
};

// Switches are 0 or 1; bit sets take only the bits the device knows.
const std::map<std::string, IntKey>& IntKeys() {
  // For the bit sets a plain range check is enough, because their bits run from 1 upwards without
  // a gap: every number 0..7 is some choice of the bits 1, 2 and 4.
  static const std::map<std::string, IntKey> keys = {
      {"allowUnknownGoods", {&TrelanCfgRec::allowUnknownGoods, 0, 1, "0 or 1"}},
      {"priceEditable", {&TrelanCfgRec::priceEditable, 0, 1, "0 or 1"}},
      {"balanceRows", {&TrelanCfgRec::balanceRows, 0, 7, "a bit set 0..7 (1 Saldo, 2 U valuti, 4 Van valute)"}},
      {"termEditable", {&TrelanCfgRec::termEditable, 0, 1, "0 or 1"}},
      {"orderFileLines", {&TrelanCfgRec::orderFileLines, 0, TrelanCfgRec::kAllHeaderLines, "a bit set 0..127 (1 O, 2 I, 4 S, 8 R, 16 D, 32 N, 64 K)"}},
      {"orderLinePrices", {&TrelanCfgRec::orderLinePrices, 0, 1, "0 or 1"}},
  };
  return keys;
}

// Cuts blanks and tabs at both ends only; a text of nothing else becomes empty. A carriage return
// is not cut, so the caller removes it first.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

TrelanCfgRec ReadConfigIni(const std::string& path) {
  const std::string data = ReadWholeFile(path);
  TrelanCfgRec cfg;
  std::map<std::string, int> seenOn;
  // Kept for the check after the loop: the number of options matters only once orderFileLines is
  // known, and the two keys may come in either order.
  int deliveryLine = 0, deliveryColumn = 0;
  std::istringstream in(data);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A UTF-8 byte order mark would otherwise become part of the first key or hide a leading '#'.
    if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The first '=' divides the line, so a value may hold more of them. The untrimmed line is
    // searched to keep the positions true to the file.
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      throw ToolError(Where(path, lineNo, 1) + ": expected NAME=VALUE, found '" + t + "'");
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    std::string rest = line.substr(eq + 1);
    size_t lead = rest.find_first_not_of(" \t");
    // Columns count from 1, so the character after '=' is column eq + 2. In "termEditable = 1" eq
    // is 13 and lead is 1, which gives column 16.
    int valueColumn = static_cast<int>(eq + 2 + (lead == std::string::npos ? 0 : lead));
    // When the key is there already, emplace keeps the old entry, so the message can name the line
    // that set it first.
    auto seen = seenOn.emplace(key, lineNo);
    if (!seen.second && (IntKeys().count(key) || key == "deliveryOptions"))
      throw ToolError(Where(path, lineNo, 1) + ": " + key + " is set on line " + std::to_string(seen.first->second) +
                      " already");
    if (key == "deliveryOptions") {
      CsvTable t1;
      t1.file = path;
      CsvField f{value, lineNo, valueColumn};
      // One byte is held back for the closing zero, which the option count below needs to stop.
      std::string ansi = AnsiText(t1, f, key, sizeof cfg.deliveryOptions - 1);
      PutField(cfg.deliveryOptions, sizeof cfg.deliveryOptions, ansi);
      deliveryLine = lineNo;
      deliveryColumn = valueColumn;
      continue;
    }
    auto k = IntKeys().find(key);
    if (k == IntKeys().end()) {
      std::string list = "deliveryOptions";
      for (const auto& [name, _] : IntKeys()) list += ", " + name;
      throw ToolError(Where(path, lineNo, 1) + ": unknown setting '" + key + "' (the settings are " + list + ")");
    }
    CsvTable t1;
    t1.file = path;
    CsvField f{value, lineNo, valueColumn};
    // The wide limits let a number such as 9 reach the setting's own message below, and they make
    // the later cast to int32_t lossless.
    int64_t v = IntegerValue(t1, f, key, INT32_MIN, INT32_MAX);
    if (v < k->second.lo || v > k->second.hi)
      throw ToolError(Where(path, lineNo, valueColumn) + ": " + key + ": " + std::to_string(v) + " is not " +
                      k->second.what);
    cfg.*(k->second.member) = static_cast<int32_t>(v);
  }
  // The order file carries the chosen option's number + 1 in one digit.
  if (cfg.orderFileLines & TrelanCfgRec::kDeliveryLine) {
    // Options are separated by ';', so "A;B;C" has two separators and three options. An empty text
    // has none and is let through by the test below.
    int items = 1;
    for (const char* p = cfg.deliveryOptions; *p; ++p) items += *p == ';';
    if (cfg.deliveryOptions[0] != 0 && items > 9)
      throw ToolError(Where(path, deliveryLine, deliveryColumn) + ": deliveryOptions: " + std::to_string(items) +
                      " options, but the order file's D: line holds the option's number in one digit (at most 9)");
  }
  return cfg;
}

void WriteConfig(const std::string& path, const TrelanCfgRec& cfg) {
  // The record is written without the 12-byte header; Pack accepts "Trelan.cfg" only at exactly
  // kSize bytes.
  std::vector<unsigned char> image(TrelanCfgRec::kSize);
  cfg.Encode(image.data());
  WriteRecordFile(path, TrelanCfgRec::kSize, false, {image});
}

int CmdConfig(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError("usage: trelan-data config IN.ini OUT.cfg");
  // The input is read and checked in full before WriteConfig starts, so a refused file leaves
  // OUT.cfg untouched.
  WriteConfig(args[1], ReadConfigIni(args[0]));
  return kOk;
}

}  // namespace trelan::datatool
