// trelan-data collect: the order files of the server's orders folder into
// the office's records, each file exactly once.
//
// The records are one CSV file (by default orders.csv in the office folder):
// the columns of `trelan-data orders`, then fileName (the order file's
// name), orderDate (when the server received the file, local time) and
// operatorName (from the file's I: line when the company sends it). Every
// file name appears once: a file that arrives again under the same name (a
// device's resend) replaces the rows it had.
//
// A run first claims the order files: each one that has settled (its time
// on the server at least kSettleSeconds old) is renamed on the server into
// the folder "collecting" of the orders folder, where no device writes, so
// that a device's resend arriving meanwhile lands beside it in the orders
// folder and is taken as a replacement by a later run instead of being
// moved off unread. Then it reads every file of "collecting" (a file is
// taken only when its size and time did not change while it was read: one
// still arriving waits for the next run; a refused one stays there). What it
// took goes first into the journal "collect/taking.txt" (the files' bytes
// and their rows), then into the records, and only then is each file moved
// on the server into the collected folder (or deleted). A run that finds the
// journal finishes it first: the same rows into the records again (which
// changes nothing when they are there already) and the move of each file
// that "collecting" still holds with the same bytes (one the interrupted run
// moved is no longer there: files reach "collecting" only by the claims,
// which come before the journal); then the journal goes.
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "platform/Text.h"
#include "tools/data/DataTool.h"
#include "tools/data/Office.h"

namespace trelan::datatool {
namespace {

// A file whose time on the server is this close to the office's clock may
// still be arriving; it is claimed by a later run. (A server clock far off
// the office's makes the rule fall silent rather than hold files back.)
constexpr int64_t kSettleSeconds = 2;

struct Taken {
  std::string name;
  bool replaced = false;
  std::string bytes;              // the order file as read
  std::vector<std::string> rows;  // its records rows
};

bool IsOrderFileName(const std::string& n) {
  if (n.size() != 12 || n.compare(8, 4, ".txt") != 0) return false;
  for (int i = 0; i < 8; ++i)
    if (n[i] < '0' || n[i] > '9') return false;
  return true;
}

std::string LocalTime(int64_t t) {
  if (t < 0) return {};
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// ---- the journal: "trelan-collect 1\n" then per file
//   "file NAME REPLACED BYTES ROWS\n" + bytes + "\n" + per row "LEN\n" + row + "\n"

std::string JournalText(const std::vector<Taken>& batch) {
  std::string out = "trelan-collect 1\n";
  for (const Taken& t : batch) {
    out += "file " + t.name + " " + (t.replaced ? "1" : "0") + " " + std::to_string(t.bytes.size()) + " " +
           std::to_string(t.rows.size()) + "\n" + t.bytes + "\n";
    for (const std::string& r : t.rows) out += std::to_string(r.size()) + "\n" + r + "\n";
  }
  return out;
}

std::vector<Taken> ParseJournal(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  const auto bad = [&] { return ToolError(Where(path) + ": not a journal of collect (damaged)"); };
  size_t at = 0;
  auto line = [&]() {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) throw bad();
    std::string l = text.substr(at, eol - at);
    at = eol + 1;
    return l;
  };
  auto take = [&](size_t n) {
    if (at + n + 1 > text.size() || text[at + n] != '\n') throw bad();
    std::string s = text.substr(at, n);
    at += n + 1;
    return s;
  };
  if (line() != "trelan-collect 1") throw bad();
  std::vector<Taken> out;
  while (at < text.size()) {
    char name[64] = {};
    int replaced = 0;
    unsigned long bytes = 0, rows = 0;
    std::string head = line();
    if (std::sscanf(head.c_str(), "file %63s %d %lu %lu", name, &replaced, &bytes, &rows) != 4 ||
        !IsOrderFileName(name))
      throw bad();
    Taken t;
    t.name = name;
    t.replaced = replaced != 0;
    t.bytes = take(bytes);
    for (unsigned long r = 0; r < rows; ++r) {
      std::string len = line();
      if (len.empty() || len.find_first_not_of("0123456789") != std::string::npos) throw bad();
      t.rows.push_back(take(std::stoul(len)));
    }
    out.push_back(std::move(t));
  }
  return out;
}

// ---- the records

struct Records {
  std::string header;
  // (file name, row) in the file's order.
  std::vector<std::pair<std::string, std::string>> rows;
  std::set<std::string> names;
};

Records ReadRecords(const std::string& path, const std::string& header) {
  Records r;
  r.header = header;
  if (!IsRegularFile(path)) return r;
  CsvTable t = ReadCsv(path);
  std::string found;
  for (size_t i = 0; i < t.header.size(); ++i) found += (i ? "," : "") + t.header[i];
  if (found != header)
    throw ToolError(Where(path, t.headerLine) + ": the records have the columns " + found +
                    ", but these settings make " + header +
                    " (the company's orderFileLines or orderLinePrices "
                    "changed: start new records with --records)");
  size_t nameColumn = t.header.size() - 3;
  for (const auto& row : t.rows) {
    std::string text;
    for (size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + CsvQuote(row[i].text);
    r.rows.emplace_back(row[nameColumn].text, std::move(text));
    r.names.insert(row[nameColumn].text);
  }
  return r;
}

// The batch's rows in place of the earlier rows of the same names.
void Apply(Records& r, const std::vector<Taken>& batch) {
  std::set<std::string> names;
  for (const Taken& t : batch) names.insert(t.name);
  std::vector<std::pair<std::string, std::string>> kept;
  kept.reserve(r.rows.size());
  for (auto& row : r.rows)
    if (!names.count(row.first)) kept.push_back(std::move(row));
  for (const Taken& t : batch)
    for (const std::string& row : t.rows) kept.emplace_back(t.name, row);
  r.rows = std::move(kept);
  r.names.insert(names.begin(), names.end());
}

std::string RecordsText(const Records& r) {
  std::string out = r.header + "\n";
  for (const auto& row : r.rows) out += row.second + "\n";
  return out;
}

class Collector {
public:
  Collector(const CollectRequest& req, const OfficeFtp& ftp)
      : req_(req),
        dir_(Join(req.office, "collect")),
        inbox_(Join(dir_, "inbox")),
        journal_(Join(dir_, "taking.txt")),
        records_(req.records.empty() ? Join(req.office, "orders.csv") : req.records),
        orders_(Utf8ToWide(ftp.ordersFolder), MPath::kServerSeparator),
        claimed_(Utf8ToWide(Join(ftp.ordersFolder, "collecting")), MPath::kServerSeparator),
        collected_(Utf8ToWide(ftp.collectedFolder.empty() ? Join(ftp.ordersFolder, "collected") : ftp.collectedFolder),
                   MPath::kServerSeparator),
        ftp_(ftp) {}

  CollectResult Run() {
    MakeFolder(inbox_);
    OfficeLock lock(req_.office, "collect");
    ClearInbox();
    Records records = ReadRecords(records_, RecordsHeader(req_.lines, req_.prices));
    ConnectOffice(session_, ftp_);
    session_.MakeFolders(orders_);
    session_.MakeFolders(claimed_);
    if (!req_.remove) session_.MakeFolders(collected_);
    if (IsRegularFile(journal_)) {
      // The interrupted run reported nothing: its files are this run's news.
      result_.recovered = true;
      std::vector<Taken> journal = ParseJournal(journal_);
      for (const Taken& t : journal) (t.replaced ? result_.replaced : result_.taken).push_back(t.name);
      Finish(records, journal, true);
    }

    for (const std::string& n : OrderFilesIn(orders_)) Claim(n);
    std::vector<std::string> names = OrderFilesIn(claimed_);
    std::vector<Taken> batch;
    for (const std::string& n : names) {
      Taken t;
      if (!Read(n, records, &t)) continue;
      (t.replaced ? result_.replaced : result_.taken).push_back(n);
      batch.push_back(std::move(t));
    }
    if (!batch.empty()) {
      WriteDurably(journal_, JournalText(batch));
      Finish(records, batch, false);
    }
    ClearInbox();
    return result_;
  }

private:
  std::vector<std::string> OrderFilesIn(const MPath& folder) {
    std::vector<std::u16string> listing;
    session_.ListFolder(folder, listing);
    std::vector<std::string> names;
    for (const std::u16string& e : listing) {
      std::string n = WideToUtf8(e);
      if (IsOrderFileName(n)) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Renames a settled order file into "collecting" (over an older file of
  // the name there: a refused one, or one still arriving when it was read).
  void Claim(const std::string& name) {
    const std::u16string wname = Utf8ToWide(name);
    int64_t size = -1, time = -1;
    if (!session_.FileInfo(orders_, wname, &size, &time)) return;  // gone meanwhile
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (time >= 0 && now - time < kSettleSeconds && time - now < kSettleSeconds) {
      result_.waiting.push_back(name);
      return;
    }
    session_.MoveFile(orders_, claimed_, wname);
  }

  // Fetches one order file of "collecting"; true when it was taken into *t.
  bool Read(const std::string& name, const Records& records, Taken* t) {
    const std::u16string wname = Utf8ToWide(name);
    int64_t size = -1, time = -1, size2 = -1, time2 = -1;
    if (!session_.FileInfo(claimed_, wname, &size, &time)) return false;  // gone meanwhile
    const std::string local = Join(inbox_, name);
    session_.GetFiles(MPath(Utf8ToWide(inbox_)), claimed_, {wname});
    std::string bytes = ReadWholeFile(local);
    bool still = session_.FileInfo(claimed_, wname, &size2, &time2);
    if (!still) return false;
    if (size == 0 || size2 != size || time2 != time || static_cast<int64_t>(bytes.size()) != size) {
      result_.waiting.push_back(name);
      return false;
    }
    std::string oprName;
    try {
      std::vector<std::string> rows = OrderCsvRows(local, req_.lines, req_.prices, &oprName);
      const std::string tail = "," + CsvQuote(name) + "," + LocalTime(time) + "," + CsvQuote(oprName);
      for (std::string& r : rows) r += tail;
      t->rows = std::move(rows);
    } catch (const ToolError& e) {
      std::string why = e.what();
      if (why.rfind(local, 0) == 0) why = name + why.substr(local.size());
      result_.refused.push_back(why);
      return false;
    }
    t->name = name;
    t->bytes = std::move(bytes);
    t->replaced = records.names.count(name) > 0;
    return true;
  }

  // The batch into the records, then off the server, then the journal goes.
  void Finish(Records& records, const std::vector<Taken>& batch, bool recovering) {
    Apply(records, batch);
    WriteDurably(records_, RecordsText(records));
    for (const Taken& t : batch) {
      if (recovering && !SameOnServer(t)) continue;
      const std::u16string wname = Utf8ToWide(t.name);
      if (req_.remove) session_.DeleteFile(claimed_, wname);
      else session_.MoveFile(claimed_, collected_, wname);
    }
    RemoveDurably(journal_);
  }

  // Whether the server still holds the file as it was taken (an interrupted
  // run may have moved it already; a resend since then is taken anew).
  bool SameOnServer(const Taken& t) {
    const std::u16string wname = Utf8ToWide(t.name);
    int64_t size = -1;
    if (!session_.FileInfo(claimed_, wname, &size, nullptr)) return false;
    if (size != static_cast<int64_t>(t.bytes.size())) return false;
    session_.GetFiles(MPath(Utf8ToWide(inbox_)), claimed_, {wname});
    return ReadWholeFile(Join(inbox_, t.name)) == t.bytes;
  }

  void ClearInbox() {
    for (const std::string& f : FilesIn(inbox_)) ::unlink(Join(inbox_, f).c_str());
  }

  const CollectRequest& req_;
  const std::string dir_, inbox_, journal_, records_;
  const MPath orders_, claimed_, collected_;
  const OfficeFtp& ftp_;
  FtpSession session_;
  CollectResult result_;
};

}  // namespace

std::string RecordsHeader(int lines, bool prices) {
  return OrdersCsvHeader(lines, prices) + ",fileName,orderDate,operatorName";
}

CollectResult Collect(const CollectRequest& request, const OfficeFtp& ftp) {
  if (request.lines < 0 || request.lines > TrelanCfgRec::kAllHeaderLines)
    throw UsageError("collect: the orderFileLines bit set 0..127 is needed (--lines or --config)");
  Collector c(request, ftp);
  return c.Run();
}

int CmdCollect(const std::vector<std::string>& args) {
  const char* usage =
      "usage: trelan-data collect (--lines FLAGS [--prices] | --config FILE.ini) [--folder DIR] "
      "[--records FILE.csv] [--delete] [--password-stdin]";
  CollectRequest req;
  bool passwordStdin = false;
  std::string config;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(usage);
      return args[++i];
    };
    if (a == "--folder") req.office = value();
    else if (a == "--records") req.records = value();
    else if (a == "--config") config = value();
    else if (a == "--prices") req.prices = true;
    else if (a == "--delete") req.remove = true;
    else if (a == "--password-stdin") passwordStdin = true;
    else if (a == "--lines") {
      const std::string& v = value();
      int lines = 0;
      if (!DigitsValue(v, 3, &lines) || lines > TrelanCfgRec::kAllHeaderLines)
        throw UsageError("collect: --lines is the orderFileLines bit set 0..127, not '" + v + "'");
      req.lines = lines;
    } else throw UsageError(usage);
  }
  req.office = OfficeFolder(req.office);
  if (!config.empty()) {
    if (req.lines >= 0) throw UsageError("collect: --lines and --config both name the order file's lines");
    TrelanCfgRec cfg = ReadConfigIni(config);
    req.lines = cfg.orderFileLines;
    req.prices = cfg.orderLinePrices != 0;
  }
  if (req.lines < 0) throw UsageError(usage);
  OfficeFtp ftp = ReadOfficeFtp(req.office);
  if (passwordStdin) ftp.password = ReadPasswordLine();
  CollectResult r = Collect(req, ftp);
  if (r.recovered) std::printf("finished the run that was interrupted\n");
  for (const std::string& n : r.taken) std::printf("taken: %s\n", n.c_str());
  for (const std::string& n : r.replaced)
    std::printf("replaced: %s (sent again; its earlier rows are replaced)\n", n.c_str());
  for (const std::string& n : r.waiting) std::printf("waiting: %s (still arriving)\n", n.c_str());
  for (const std::string& why : r.refused)
    std::fprintf(stderr, "trelan-data: left on the server in %s: %s\n", Join(ftp.ordersFolder, "collecting").c_str(),
                 why.c_str());
  std::printf("%zu taken, %zu replaced\n", r.taken.size(), r.replaced.size());
  return r.refused.empty() ? kOk : kRefused;
}

}  // namespace trelan::datatool
