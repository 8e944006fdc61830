// trelan-data customers / goods / changes: the data files and change files
// of the customers and goods tables, made from CSV lists.
#include <algorithm>
#include <cfloat>
#include <map>
#include <numeric>
#include <unordered_map>

#include "index/Collation.h"
#include "platform/Text.h"
#include "tools/data/DataTool.h"

namespace trelan::datatool {
namespace {

// Customer codes: 0 means "no customer" in an order, and the order file's
// "S:" line holds the code in 8 characters.
constexpr int64_t kMinCustomerCode = 1;
// The upper bound also fits an int32_t, so the narrowing cast in ReadCustomersCsv cannot change a
// code that has passed the range check.
constexpr int64_t kMaxCustomerCode = 99999999;
// One byte of each fixed field is held back, so a text taken from a CSV list may be one character
// shorter than its field. The readers hand these limits to AnsiText before Put stores the result.
constexpr size_t kTextChars = KupacRec::kTextWidth - 1;   // 30
constexpr size_t kCodeChars = RobaRec::kCodeWidth - 1;    // 14
constexpr size_t kMeraChars = RobaRec::kMeraWidth - 1;    // 3
constexpr size_t kNameChars = RobaRec::kNameWidth - 1;    // 30

// The readers address the result of Columns() by position in this list: c[4] is the column of
// saldo. Moving or inserting a name here means renumbering the c[...] uses in ReadCustomersCsv,
// and the same goes for the goods list and ReadGoodsCsv.
const std::vector<std::string> kCustomerColumns = {"code", "name", "text2", "text3", "saldo", "uValuti", "vanValute"};
const std::vector<std::string> kGoodsColumns = {"code", "name", "mera", "pak", "rok", "cena", "zaliha"};

// N is deduced from the array itself, so the width given to PutField cannot disagree with the
// field. A plain pointer does not compile here.
template <size_t N>
void Put(char (&field)[N], const std::string& ansi) {
  PutField(field, N, ansi);
}

// Orders map keys by the folded comparison. Two codes of which neither is less count as one key,
// so "ab1" finds the entry stored as "AB1".
struct FoldedLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareFolded(a.c_str(), b.c_str()) < 0; }
};

std::string GoodsCode(const RobaRec& r) { return GetField(r.code, sizeof r.code); }

// The bytes of the record as they stand in a data file. The change writers compare them with the
// old file's records, and the table writers store them.
std::vector<unsigned char> Image(const KupacRec& r) {
  std::vector<unsigned char> b(KupacRec::kSize);
  r.Encode(b.data());
  return b;
}

std::vector<unsigned char> Image(const RobaRec& r) {
  std::vector<unsigned char> b(RobaRec::kSize);
  r.Encode(b.data());
  return b;
}

std::string Utf8(const std::string& ansi) { return WideToUtf8(AnsiToWide(ansi)); }

// Looks at the start of the base name, in lower case: KupacPc.dat becomes "kupacpc.dat" and gives
// Customers. The lambda takes an unsigned char because tolower is undefined for the negative
// values a plain char may have.
Kind KindOfName(const std::string& path) {
  std::string n = BaseName(path);
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
  if (n.rfind("kupac", 0) == 0 || n.rfind("customers", 0) == 0) return Kind::Customers;
  if (n.rfind("roba", 0) == 0 || n.rfind("goods", 0) == 0) return Kind::Goods;
  return Kind::Unknown;
}

// Matches old and new customers by code, not by position. A customer known to the old file keeps
// its record number and is written if its bytes differ; a new one gets a number past the old end.
// With three old records, a change to the second and one new customer, the output holds records 2
// and 4.
void WriteCustomerChanges(const std::string& oldDat, const std::string& newCsv, const std::string& outUpd) {
  auto old = ReadRecordFile(oldDat, KupacRec::kSize);
  std::vector<int> lines;
  std::vector<KupacRec> recs = ReadCustomersCsv(newCsv, &lines);
  std::unordered_map<int32_t, size_t> byCode;
  // ReadCustomersCsv has refused repeated codes, so no entry overwrites another here.
  for (size_t i = 0; i < recs.size(); ++i) byCode[recs[i].code] = i;

  std::vector<bool> placed(recs.size(), false);
  std::unordered_map<int32_t, int32_t> oldRecNo;
  std::vector<std::vector<unsigned char>> out;
  auto add = [&](int32_t recNo, const KupacRec& r) {
    KupacUpdRec u;
    u.recNo = recNo;
    u.rec = r;
    std::vector<unsigned char> b(KupacUpdRec::kSize);
    u.Encode(b.data());
    out.push_back(std::move(b));
  };
  for (size_t n = 0; n < old.size(); ++n) {
    KupacRec o;
    o.Decode(old[n].data());
    const int32_t recNo = static_cast<int32_t>(n + 1);
    // emplace leaves an existing entry alone, so on a duplicate seen.first still holds the earlier
    // record number for the message.
    auto seen = oldRecNo.emplace(o.code, recNo);
    if (!seen.second)
      throw ToolError(Where(oldDat) + ": records " + std::to_string(seen.first->second) + " and " +
                      std::to_string(recNo) + " both have the customer code " + std::to_string(o.code));
    auto it = byCode.find(o.code);
    if (it == byCode.end())
      throw ToolError(Where(newCsv) + ": the customer " + std::to_string(o.code) + " (" +
                      Utf8(GetField(o.name, sizeof o.name)) + ", record " + std::to_string(recNo) + " of " +
                      BaseName(oldDat) +
                      ") is gone; a change file cannot remove a customer: publish a base archive instead");
    placed[it->second] = true;
    // The comparison is on whole encoded records, so a difference in any byte counts as a change,
    // and an identical customer is left out of the change file.
    if (Image(recs[it->second]) != old[n]) add(recNo, recs[it->second]);
  }
  // Record numbers start at 1, so the last old record has the number old.size() and the first new
  // customer gets the one after it. New customers are numbered in the order of the CSV list.
  int32_t next = static_cast<int32_t>(old.size());
  for (size_t i = 0; i < recs.size(); ++i)
    if (!placed[i]) add(++next, recs[i]);
  // The file is written after both tables have been checked in full, so a refusal above leaves
  // outUpd untouched.
  WriteRecordFile(outUpd, KupacUpdRec::kSize, true, out);
}

// Works as WriteCustomerChanges does, but with text codes matched under FoldedLess. If record 5
// holds "ab1" and the list now says "AB1", the bytes differ, so record 5 is written with the new
// spelling and no new article arises.
void WriteGoodsChanges(const std::string& oldDat, const std::string& newCsv, const std::string& outUpd) {
  auto old = ReadRecordFile(oldDat, RobaRec::kSize);
  std::vector<RobaRec> recs = ReadGoodsCsv(newCsv);
  // The device's index compares codes case-folded, so a change of letter
  // case only is the same article.
  std::map<std::string, size_t, FoldedLess> byCode;
  // ReadGoodsCsv refuses codes that are equal when folded, so each row gets an entry of its own
  // under this map's order.
  for (size_t i = 0; i < recs.size(); ++i) byCode[GoodsCode(recs[i])] = i;

  std::vector<bool> placed(recs.size(), false);
  std::map<std::string, int32_t, FoldedLess> oldRecNo;
  std::vector<std::vector<unsigned char>> out;
  auto add = [&](int32_t recNo, const RobaRec& r) {
    RobaUpdRec u;
    u.recNo = recNo;
    u.rec = r;
    std::vector<unsigned char> b(RobaUpdRec::kSize);
    u.Encode(b.data());
    out.push_back(std::move(b));
  };
  for (size_t n = 0; n < old.size(); ++n) {
    RobaRec o;
    o.Decode(old[n].data());
    const int32_t recNo = static_cast<int32_t>(n + 1);
    const std::string code = GoodsCode(o);
    // The key is folded here too: an old file that holds both "ab1" and "AB1" is refused, since
    // one row of the list could not stand for two records.
    auto seen = oldRecNo.emplace(code, recNo);
    if (!seen.second)
      throw ToolError(Where(oldDat) + ": records " + std::to_string(seen.first->second) + " and " +
                      std::to_string(recNo) + " both have the goods code '" + Utf8(code) + "'");
    auto it = byCode.find(code);
    if (it == byCode.end())
      throw ToolError(Where(newCsv) + ": the article '" + Utf8(code) + "' (" +
                      Utf8(GetField(o.name, sizeof o.name)) + ", record " + std::to_string(recNo) + " of " +
                      BaseName(oldDat) +
                      ") is gone; a change file cannot remove an article: publish a base archive instead");
    placed[it->second] = true;
    if (Image(recs[it->second]) != old[n]) add(recNo, recs[it->second]);
  }
  int32_t next = static_cast<int32_t>(old.size());
  for (size_t i = 0; i < recs.size(); ++i)
    if (!placed[i]) add(++next, recs[i]);
  WriteRecordFile(outUpd, RobaUpdRec::kSize, true, out);
}

void NeedArgs(const std::vector<std::string>& args, size_t n, const char* usage) {
  if (args.size() != n) throw UsageError(std::string("usage: trelan-data ") + usage);
}

}  // namespace

// If lines is given, the line number of each record's code is appended to it in step with the
// result; what the vector held before stays. The lines are added during reading, so a refusal
// further down can leave some of them behind.
std::vector<KupacRec> ReadCustomersCsv(const std::string& path, std::vector<int>* lines) {
  CsvTable t = ReadCsv(path);
  std::vector<size_t> c = t.Columns(kCustomerColumns);
  std::vector<KupacRec> out;
  std::unordered_map<int32_t, int> lineOf;
  for (const auto& row : t.rows) {
    KupacRec r;
    r.code = static_cast<int32_t>(IntegerValue(t, row[c[0]], "code", kMinCustomerCode, kMaxCustomerCode));
    Put(r.name, AnsiText(t, row[c[1]], "name", kTextChars));
    Put(r.text2, AnsiText(t, row[c[2]], "text2", kTextChars));
    Put(r.text3, AnsiText(t, row[c[3]], "text3", kTextChars));
    r.saldo = NumberValue(t, row[c[4]], "saldo", DBL_MAX);
    r.uValuti = NumberValue(t, row[c[5]], "uValuti", DBL_MAX);
    r.vanValute = NumberValue(t, row[c[6]], "vanValute", DBL_MAX);
    // Holds the line where each code first appeared, so the error can point at the repeated row
    // and name the earlier one.
    auto seen = lineOf.emplace(r.code, row[c[0]].line);
    if (!seen.second)
      throw ToolError(Where(t.file, row[c[0]].line, row[c[0]].column) + ": code: the customer code " +
                      std::to_string(r.code) + " is on line " + std::to_string(seen.first->second) + " already");
    out.push_back(r);
    if (lines) lines->push_back(row[c[0]].line);
  }
  return out;
}

// Reads all the rows first and looks for duplicate codes afterwards, by sorting. Unlike
// ReadCustomersCsv it fills lines after the checks, so a refused list adds nothing to it.
std::vector<RobaRec> ReadGoodsCsv(const std::string& path, std::vector<int>* lines) {
  CsvTable t = ReadCsv(path);
  std::vector<size_t> c = t.Columns(kGoodsColumns);
  std::vector<RobaRec> out;
  for (const auto& row : t.rows) {
    RobaRec r;
    std::string code = AnsiText(t, row[c[0]], "code", kCodeChars);
    if (code.empty())
      throw ToolError(Where(t.file, row[c[0]].line, row[c[0]].column) + ": code: empty; every article needs a code");
    Put(r.code, code);
    Put(r.name, AnsiText(t, row[c[1]], "name", kNameChars));
    Put(r.mera, AnsiText(t, row[c[2]], "mera", kMeraChars));
    // The limit is FLT_MAX rather than DBL_MAX because the value is narrowed to float, and
    // converting a double beyond that range is undefined. The limits for rok likewise are the
    // range of its uint16_t.
    r.pak = static_cast<float>(NumberValue(t, row[c[3]], "pak", FLT_MAX));
    r.rok = static_cast<uint16_t>(IntegerValue(t, row[c[4]], "rok", 0, 65535));
    r.cena = NumberValue(t, row[c[5]], "cena", DBL_MAX);
    r.zaliha = NumberValue(t, row[c[6]], "zaliha", DBL_MAX);
    out.push_back(r);
  }
  // Duplicates as the device's index sees them: equal under CompareFolded.
  std::vector<size_t> order(out.size());
  // Row numbers are sorted, not the records, so out keeps the file's order and out[i] still
  // belongs to t.rows[i] when an error has to be located.
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return CompareFolded(out[a].code, out[b].code) < 0; });
  // Finds the earliest row that repeats a code; out.size() means none. For the codes B, a, b, A in
  // rows 0 to 3 the sorted order is 1, 3, 0, 2. The pair a/A sets worst to 3, then B/b lowers it
  // to 2, and the error reports row 2 against row 0.
  size_t worst = out.size(), firstOfWorst = 0;
  for (size_t k = 1; k < order.size(); ++k) {
    if (CompareFolded(out[order[k - 1]].code, out[order[k]].code) != 0) continue;
    // The neighbour in the sorted order may itself be a repeat, so the walk goes back to the start
    // of the group to name the first use of the code.
    size_t first = k - 1;
    while (first > 0 && CompareFolded(out[order[first - 1]].code, out[order[k]].code) == 0) --first;
    // stable_sort keeps file order within a group, so order[first] came first.
    if (order[k] < worst) {
      worst = order[k];
      firstOfWorst = order[first];
    }
  }
  if (worst < out.size()) {
    const CsvField& f = t.rows[worst][c[0]];
    const CsvField& g = t.rows[firstOfWorst][c[0]];
    throw ToolError(Where(t.file, f.line, f.column) + ": code: '" + f.text + "' is the code '" + g.text +
                    "' of line " + std::to_string(g.line) + " (codes are compared ignoring letter case)");
  }
  if (lines)
    for (const auto& row : t.rows) lines->push_back(row[c[0]].line);
  return out;
}

void WriteCustomers(const std::string& path, const std::vector<KupacRec>& recs) {
  std::vector<std::vector<unsigned char>> images;
  images.reserve(recs.size());
  for (const auto& r : recs) images.push_back(Image(r));
  WriteRecordFile(path, KupacRec::kSize, true, images);
}

void WriteGoods(const std::string& path, const std::vector<RobaRec>& recs) {
  std::vector<std::vector<unsigned char>> images;
  images.reserve(recs.size());
  for (const auto& r : recs) images.push_back(Image(r));
  WriteRecordFile(path, RobaRec::kSize, true, images);
}

// A kind still unknown at this point is a usage error, raised before any file is opened.
void WriteChanges(Kind kind, const std::string& oldDat, const std::string& newCsv, const std::string& outUpd) {
  if (kind == Kind::Customers) return WriteCustomerChanges(oldDat, newCsv, outUpd);
  if (kind == Kind::Goods) return WriteGoodsChanges(oldDat, newCsv, outUpd);
  throw UsageError("changes: customers or goods? Name the files KupacPc.* / RobaPc.* or give --kind customers|goods");
}

int CmdCustomers(const std::vector<std::string>& args) {
  NeedArgs(args, 2, "customers IN.csv OUT.dat");
  // The list is read and checked in full before WriteCustomers is entered, so a refused list
  // leaves the output file as it was. CmdGoods relies on the same order.
  WriteCustomers(args[1], ReadCustomersCsv(args[0]));
  return kOk;
}

int CmdGoods(const std::vector<std::string>& args) {
  NeedArgs(args, 2, "goods IN.csv OUT.dat");
  WriteGoods(args[1], ReadGoodsCsv(args[0]));
  return kOk;
}

// --kind may stand anywhere among the file names, and the last one given counts. When present it
// settles the table, and the file names are not consulted.
int CmdChanges(const std::vector<std::string>& args) {
  const char* usage = "usage: trelan-data changes OLD.dat NEW.csv OUT.upd [--kind customers|goods]";
  std::vector<std::string> files;
  Kind kind = Kind::Unknown;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kind") {
      if (i + 1 >= args.size()) throw UsageError(usage);
      const std::string& k = args[++i];
      if (k == "customers") kind = Kind::Customers;
      else if (k == "goods") kind = Kind::Goods;
      else throw UsageError("changes: --kind is customers or goods, not '" + k + "'");
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 3) throw UsageError(usage);
  if (kind == Kind::Unknown) {
    // The old data file and the output name the table; the CSV list's name has no say. One
    // recognised name is enough: KupacPc.dat with out.upd gives customers. If neither is
    // recognised, kind stays Unknown and WriteChanges refuses it.
    Kind a = KindOfName(files[0]), b = KindOfName(files[2]);
    if (a != Kind::Unknown && b != Kind::Unknown && a != b)
      throw UsageError("changes: " + files[0] + " and " + files[2] + " name different tables; give --kind");
    kind = a != Kind::Unknown ? a : b;
  }
  WriteChanges(kind, files[0], files[1], files[2]);
  return kOk;
}

}  // namespace trelan::datatool
