// trelan-data orders: the order files the devices upload, as CSV.
//
// A file "NNNNNNNN.txt" (file number = operator code * 100000 + order
// number) holds windows-1250 lines ending in CR LF: the header lines that
// the company's orderFileLines selects, in the order O I S R D N K, an empty
// line when any is selected, then one fixed-width line per item:
//
//   line   bytes before CR LF
//   O:     2 + 4   operator code, right-aligned
//   I:     2 + n   operator name
//   S:     2 + 8   customer code
//   R:     2 + 4   payment term
//   D:     2 + 1   delivery option number (from 1)
//   N:     2 + n   delivery option text
//   K:     2 + n   remark, on its one line (the device writes a line feed
//                  inside it as a blank; a bare CR may stay)
//   item   14 + 15 (+ 15 with prices)  code, quantity %.3f, price %.2f
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "tools/data/DataTool.h"
#include "tools/data/Office.h"

namespace trelan::datatool {
namespace {

struct HeaderLine {
  int bit;
  char letter;
  const char* column;
  int width;  // characters after "X:"; 0 = free text
};
constexpr HeaderLine kHeaderLines[] = {
    {TrelanCfgRec::kOprCodeLine, 'O', "oprCode", 4},
    {TrelanCfgRec::kOprNameLine, 'I', "oprName", 0},
    {TrelanCfgRec::kCustomerLine, 'S', "customer", 8},
    {TrelanCfgRec::kTermLine, 'R', "term", 4},
    {TrelanCfgRec::kDeliveryLine, 'D', "delivery", 1},
    {TrelanCfgRec::kDeliveryNameLine, 'N', "deliveryName", 0},
    {TrelanCfgRec::kRemarkLine, 'K', "remark", 0},
};

std::string Utf8(const std::string& ansi) { return WideToUtf8(AnsiToWide(ansi)); }

// A right-aligned integer filling its field: blanks, an optional '-', digits.
bool FixedInt(const std::string& s, long long* v) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '-') ++i;
  size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i != s.size() || digits == s.size()) return false;
  *v = std::stoll(s);
  return true;
}

// A right-aligned number with exactly `decimals` decimals filling its field.
bool FixedDecimal(const std::string& s, int decimals, std::string* text) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  size_t start = i;
  if (i < s.size() && s[i] == '-') ++i;
  size_t d = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == d || i >= s.size() || s[i] != '.') return false;
  ++i;
  size_t f = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i != s.size() || static_cast<int>(i - f) != decimals) return false;
  *text = s.substr(start);
  return true;
}

struct Order {
  std::string fileNumber, oprCode, orderNo;
  std::vector<std::string> header;  // the values of the present lines, UTF-8
  struct Item {
    std::string code, qty, price;
  };
  std::vector<Item> items;
};

Order ReadOrderFile(const std::string& path, int lines, bool prices) {
  Order o;
  const std::string name = BaseName(path);
  bool named = name.size() == 12 && name.compare(8, 4, ".txt") == 0;
  for (int i = 0; i < 8 && named; ++i) named = name[i] >= '0' && name[i] <= '9';
  if (!named) throw ToolError(Where(path) + ": not an order file name (eight digits and .txt)");
  long fileNumber = std::stol(name.substr(0, 8));
  o.fileNumber = std::to_string(fileNumber);
  o.oprCode = std::to_string(fileNumber / 100000);
  o.orderNo = std::to_string(fileNumber % 100000);

  const std::string data = ReadWholeFile(path);
  std::vector<std::string> text;
  for (size_t at = 0; at < data.size();) {
    size_t eol = data.find("\r\n", at);
    if (eol == std::string::npos)
      throw ToolError(Where(path, static_cast<int>(text.size()) + 1, 1) + ": the last line does not end in CR LF");
    text.push_back(data.substr(at, eol - at));
    at = eol + 2;
  }
  size_t n = 0;
  auto where = [&](size_t lineIndex, int column = 1) {
    return Where(path, static_cast<int>(lineIndex) + 1, column) + ": ";
  };
  for (const HeaderLine& h : kHeaderLines) {
    if (!(lines & h.bit)) continue;
    const std::string prefix = std::string(1, h.letter) + ":";
    if (n >= text.size() || text[n].compare(0, 2, prefix) != 0)
      throw ToolError(where(n) + "the " + prefix + " line was expected" +
                      (n < text.size() ? ", found '" + Utf8(text[n]) + "'" : ", found the end of the file"));
    std::string value = text[n].substr(2);
    if (h.width > 0) {
      long long v = 0;
      if (static_cast<int>(value.size()) != h.width || !FixedInt(value, &v))
        throw ToolError(where(n, 3) + "the " + prefix + " line holds a number in " + std::to_string(h.width) +
                        " characters, found '" + Utf8(value) + "'");
      o.header.push_back(std::to_string(v));
    } else {
      o.header.push_back(Utf8(value));
    }
    ++n;
  }
  if (lines > 0) {
    if (n >= text.size() || !text[n].empty())
      throw ToolError(where(n) + "the empty line after the header lines was expected" +
                      (n < text.size() ? ", found '" + Utf8(text[n]) + "'" : ""));
    ++n;
  }
  const size_t width = prices ? 44 : 29;
  for (; n < text.size(); ++n) {
    const std::string& l = text[n];
    if (l.size() != width)
      throw ToolError(where(n) + "an item line is " + std::to_string(width + 2) + " bytes with CR LF" +
                      (prices ? " (with prices)" : " (without prices)") + ", this one is " +
                      std::to_string(l.size() + 2));
    Order::Item item;
    size_t lead = l.find_first_not_of(' ');
    item.code = lead < 14 ? Utf8(l.substr(lead, 14 - lead)) : std::string();
    if (!FixedDecimal(l.substr(14, 15), 3, &item.qty))
      throw ToolError(where(n, 15) + "the quantity is a number with 3 decimals in 15 characters, found '" +
                      Utf8(l.substr(14, 15)) + "'");
    if (prices && !FixedDecimal(l.substr(29, 15), 2, &item.price))
      throw ToolError(where(n, 30) + "the price is a number with 2 decimals in 15 characters, found '" +
                      Utf8(l.substr(29, 15)) + "'");
    o.items.push_back(item);
  }
  return o;
}

}  // namespace

int CmdOrders(const std::vector<std::string>& args) {
  const char* usage = "usage: trelan-data orders FILE.txt... --lines FLAGS [--prices]";
  std::vector<std::string> files;
  int lines = -1;
  bool prices = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--lines") {
      if (i + 1 >= args.size()) throw UsageError(usage);
      const std::string& v = args[++i];
      int n = 0;
      if (!DigitsValue(v, 3, &n) || n > TrelanCfgRec::kAllHeaderLines)
        throw UsageError("orders: --lines is the orderFileLines bit set 0..127, not '" + v + "'");
      lines = n;
    } else if (args[i] == "--prices") {
      prices = true;
    } else {
      files.push_back(args[i]);
    }
  }
  if (lines < 0 || files.empty()) throw UsageError(usage);

  // Every file is read before anything is printed. A file name is one
  // order: a device that resends an order (a send cut off after the server
  // took the file) writes it under the same name again, so a later file of
  // a name replaces the earlier one, and the tool says so.
  std::string out = OrdersCsvHeader(lines, prices) + "\n";
  std::vector<std::pair<std::string, std::string>> rows;  // (file name, its CSV rows)
  std::map<std::string, size_t> rowOf;
  std::map<std::string, std::string> firstPath;
  for (const std::string& f : files) {
    Order o = ReadOrderFile(f, lines, prices);
    std::string start = o.fileNumber + "," + o.oprCode + "," + o.orderNo;
    for (const std::string& v : o.header) start += "," + CsvQuote(v);
    std::string text;
    for (const auto& item : o.items) {
      text += start + "," + CsvQuote(item.code) + "," + item.qty;
      if (prices) text += "," + item.price;
      text += "\n";
    }
    const std::string name = BaseName(f);
    auto seen = rowOf.find(name);
    if (seen == rowOf.end()) {
      rowOf[name] = rows.size();
      firstPath[name] = f;
      rows.emplace_back(name, std::move(text));
    } else {
      std::fprintf(stderr,
                   "trelan-data: orders: %s is read twice (%s, then %s): a file name is one order, "
                   "the later file replaces the earlier\n",
                   name.c_str(), firstPath[name].c_str(), f.c_str());
      firstPath[name] = f;
      rows[seen->second].second = std::move(text);
    }
  }
  for (const auto& row : rows) out += row.second;
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kOk;
}

std::string OrdersCsvHeader(int lines, bool prices) {
  std::string out = "file,operator,order";
  for (const HeaderLine& h : kHeaderLines)
    if (lines & h.bit) out += std::string(",") + h.column;
  out += prices ? ",code,qty,price" : ",code,qty";
  return out;
}

std::vector<std::string> OrderCsvRows(const std::string& path, int lines, bool prices, std::string* oprName) {
  Order o = ReadOrderFile(path, lines, prices);
  if (oprName) {
    oprName->clear();
    size_t k = 0;
    for (const HeaderLine& h : kHeaderLines) {
      if (!(lines & h.bit)) continue;
      if (h.letter == 'I') *oprName = o.header[k];
      ++k;
    }
  }
  std::string start = o.fileNumber + "," + o.oprCode + "," + o.orderNo;
  for (const std::string& v : o.header) start += "," + CsvQuote(v);
  std::vector<std::string> rows;
  for (const auto& item : o.items) {
    std::string row = start + "," + CsvQuote(item.code) + "," + item.qty;
    if (prices) row += "," + item.price;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace trelan::datatool
