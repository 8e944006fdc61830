// trelan-data publish: the company's lists as the next archive of the
// server's update series.
//
// The office folder's "publish" folder remembers the state the devices
// reach by applying everything published so far:
//
//   published.txt            "ppcSSNNN": the archive last published
//   ppcSSNNN-KupacPc.dat     the customers, goods and central settings as a
//   ppcSSNNN-RobaPc.dat      device holds them after that archive
//   ppcSSNNN-Trelan.cfg      (only when settings were ever published)
//   ppcSSNNN-FtpCa.pem       the devices' trusted certificates (only when
//                            they were ever published)
//
// A run compares the lists with that state. Changes alone make an update
// archive (number + 1) of KupacPc.upd / RobaPc.upd (each only when its table
// changed), Trelan.cfg (only when the settings changed) and FtpCa.pem (only
// when the certificates changed). A customer or an article that is gone
// cannot be expressed by a change file, after update
// 999 no number is left, and a series whose base archive is no longer on the
// server reaches no device that has not started it: then a base archive
// (000) of the next series carries the complete files. The first publication is a base archive too.
//
// The archive is prepared completely in the folder first (its state files,
// "upload-ppcSSNNN.zip", then "pending.txt" naming it: from here on the
// archive is fixed), uploaded under the name "upload-ppcSSNNN.zip" (which no
// device takes: it does not begin with "ppc"), renamed on the server to its
// own name, and only then recorded in "published.txt". A run that finds
// "pending.txt" finishes that archive before anything else; a server that
// already holds the name with the same bytes counts as done, with other
// bytes the run refuses and replaces nothing.
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "ftp/FtpSession.h"
#include "index/Collation.h"
#include "platform/Text.h"
#include "sync/TrelanDoc.h"
#include "sync/UpdateSeries.h"
#include "tools/data/DataTool.h"
#include "tools/data/Office.h"

namespace trelan::datatool {
namespace {

constexpr int kLastUpdate = 999;

std::string Stem(int series, int update) { return Format("ppc%02d%03d", series, update); }

bool ParseStem(const std::string& s, int* series, int* update) {
  if (s.size() != 8 || s.compare(0, 3, "ppc") != 0) return false;
  for (size_t i = 3; i < 8; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  *series = std::stoi(s.substr(3, 2));
  *update = std::stoi(s.substr(5, 3));
  return *series >= 1 && *series <= 99;
}

int NextSeries(int series) { return series >= 99 ? 1 : series + 1; }

// The first word of a small state file; empty when it is missing.
std::string ReadWord(const std::string& path) {
  if (!IsRegularFile(path)) return {};
  std::string t = ReadWholeFile(path);
  size_t end = t.find_first_of(" \r\n");
  return t.substr(0, end);
}

std::string OptionalFile(const std::string& path) { return IsRegularFile(path) ? ReadWholeFile(path) : std::string(); }

// The devices' trusted certificates as an archive carries them. A file the
// devices would refuse, or one that would leave them trusting nothing, is
// refused here: either would shut every device out of the server.
std::string ReadTrustFile(const std::string& path) {
  std::string pem = ReadWholeFile(path);
  if (pem.size() > kTrustFileCap)
    throw ToolError(Where(path) + ": more than the " + std::to_string(kTrustFileCap) +
                    " bytes a device takes as its trusted certificates");
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    throw ToolError(Where(path) + ": holds no certificate (-----BEGIN CERTIFICATE-----)");
  return pem;
}

std::string Bytes(int32_t recordSize, const std::vector<std::vector<unsigned char>>& records) {
  std::string out(MFile::kHeaderSize, '\0');
  EncodeFixed32(reinterpret_cast<unsigned char*>(out.data()), static_cast<uint32_t>(records.size()));
  EncodeFixed32(reinterpret_cast<unsigned char*>(out.data()) + 4, static_cast<uint32_t>(recordSize));
  for (const auto& r : records) out.append(reinterpret_cast<const char*>(r.data()), r.size());
  return out;
}

template <typename Rec>
std::vector<unsigned char> Image(const Rec& r) {
  std::vector<unsigned char> b(Rec::kSize);
  r.Encode(b.data());
  return b;
}

// The records a device holds after the change file that turns old into
// fresh (records of the same key replaced in place, new ones appended in
// the list's order), and that change file's records; false when a record of
// old has no counterpart in fresh.
template <typename Rec, typename UpdRec, typename Less, typename KeyOf>
bool Changes(const std::vector<std::vector<unsigned char>>& old, const std::vector<Rec>& fresh, KeyOf key,
             std::vector<std::vector<unsigned char>>* state, std::vector<std::vector<unsigned char>>* upd) {
  std::map<decltype(key(fresh[0])), size_t, Less> byKey;
  for (size_t i = 0; i < fresh.size(); ++i) byKey.emplace(key(fresh[i]), i);
  std::vector<bool> placed(fresh.size(), false);
  auto add = [&](int32_t recNo, const Rec& r) {
    UpdRec u;
    u.recNo = recNo;
    u.rec = r;
    std::vector<unsigned char> b(UpdRec::kSize);
    u.Encode(b.data());
    upd->push_back(std::move(b));
  };
  for (size_t n = 0; n < old.size(); ++n) {
    Rec o;
    o.Decode(old[n].data());
    auto it = byKey.find(key(o));
    if (it == byKey.end() || placed[it->second]) return false;
    placed[it->second] = true;
    std::vector<unsigned char> img = Image(fresh[it->second]);
    if (img != old[n]) add(static_cast<int32_t>(n + 1), fresh[it->second]);
    state->push_back(std::move(img));
  }
  int32_t next = static_cast<int32_t>(old.size());
  for (size_t i = 0; i < fresh.size(); ++i) {
    if (placed[i]) continue;
    add(++next, fresh[i]);
    state->push_back(Image(fresh[i]));
  }
  return true;
}

struct FoldedLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareFolded(a.c_str(), b.c_str()) < 0; }
};

template <typename Rec>
std::vector<std::vector<unsigned char>> Images(const std::vector<Rec>& recs) {
  std::vector<std::vector<unsigned char>> out;
  out.reserve(recs.size());
  for (const Rec& r : recs) out.push_back(Image(r));
  return out;
}

// A scratch folder for the archive's entries; removed by the destructor.
class Scratch {
public:
  Scratch() {
    std::error_code ec;
    std::string parent = std::filesystem::temp_directory_path(ec).string();
    if (parent.empty()) parent = "/tmp";
    std::string pattern = Join(parent, "trelan-publish-XXXXXX");
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw ToolError(Where(parent) + ": no scratch folder can be made there");
    path_ = buf.data();
  }
  ~Scratch() {
    for (const std::string& f : FilesIn(path_)) ::unlink(Join(path_, f).c_str());
    ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

void WritePlain(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) throw ToolError(Where(path) + ": cannot be written");
}

// Prepares the archive that takes the devices from the published state to
// the lists; returns its stem, or empty when nothing changed.
std::string Prepare(const PublishRequest& req, const std::string& dir, const std::string& published,
                    const std::vector<std::u16string>& listing,
                    const std::function<bool(const std::string&)>& onServer, bool* base) {
  // The lists first: a refused list writes nothing.
  std::vector<KupacRec> customers = ReadCustomersCsv(req.customers);
  std::vector<RobaRec> goods = ReadGoodsCsv(req.goods);
  std::string cfg;
  if (!req.config.empty()) {
    TrelanCfgRec rec = ReadConfigIni(req.config);
    cfg.assign(TrelanCfgRec::kSize, '\0');
    rec.Encode(reinterpret_cast<unsigned char*>(cfg.data()));
  }
  const std::string caName = WideToUtf8(FtpSession::kTrustFileName);
  std::string ca = req.ftpCa.empty() ? std::string() : ReadTrustFile(req.ftpCa);

  int series = 0, update = 0;
  std::vector<std::vector<unsigned char>> custState, goodsState, custUpd, goodsUpd;
  std::string oldCfg, oldCa;
  bool changesWork = false;
  if (!published.empty()) {
    ParseStem(published, &series, &update);
    auto oldCust = ReadRecordFile(Join(dir, published + "-KupacPc.dat"), KupacRec::kSize);
    auto oldGoods = ReadRecordFile(Join(dir, published + "-RobaPc.dat"), RobaRec::kSize);
    oldCfg = OptionalFile(Join(dir, published + "-Trelan.cfg"));
    if (cfg.empty()) cfg = oldCfg;  // without settings the published ones stay
    oldCa = OptionalFile(Join(dir, published + "-" + caName));
    if (ca.empty()) ca = oldCa;
    // Devices start a series at its base archive: without it on the server
    // an update reaches nobody new, so a base archive opens the next series.
    const bool baseThere = onServer(Stem(series, 0) + ".zip");
    changesWork =
        update < kLastUpdate && baseThere &&
        Changes<KupacRec, KupacUpdRec, std::less<int32_t>>(
            oldCust, customers, [](const KupacRec& r) { return r.code; }, &custState, &custUpd) &&
        Changes<RobaRec, RobaUpdRec, FoldedLess>(
            oldGoods, goods, [](const RobaRec& r) { return GetField(r.code, sizeof r.code); }, &goodsState, &goodsUpd);
    if (changesWork && custUpd.empty() && goodsUpd.empty() && cfg == oldCfg && ca == oldCa) return {};
  }

  int nextSeries, nextUpdate;
  if (changesWork) {
    nextSeries = series;
    nextUpdate = update + 1;
  } else {
    custState = Images(customers);
    goodsState = Images(goods);
    if (!published.empty()) nextSeries = NextSeries(series);
    else if (req.firstSeries > 0) nextSeries = req.firstSeries;
    else nextSeries = NewestSeries(listing) > 0 ? NextSeries(NewestSeries(listing)) : 1;
    nextUpdate = 0;
  }
  *base = !changesWork;
  const std::string stem = Stem(nextSeries, nextUpdate);

  // The archive, made in a scratch folder and kept as one durable file.
  std::string zip;
  {
    Scratch work;
    std::vector<std::string> files;
    auto entry = [&](const std::string& name, const std::string& bytes) {
      WritePlain(Join(work.path(), name), bytes);
      files.push_back(Join(work.path(), name));
    };
    if (*base) {
      entry("KupacPc.dat", Bytes(KupacRec::kSize, custState));
      entry("RobaPc.dat", Bytes(RobaRec::kSize, goodsState));
      if (!cfg.empty()) entry("Trelan.cfg", cfg);
      if (!ca.empty()) entry(caName, ca);
    } else {
      if (!custUpd.empty()) entry("KupacPc.upd", Bytes(KupacUpdRec::kSize, custUpd));
      if (!goodsUpd.empty()) entry("RobaPc.upd", Bytes(RobaUpdRec::kSize, goodsUpd));
      if (cfg != oldCfg) entry("Trelan.cfg", cfg);
      if (ca != oldCa) entry(caName, ca);
    }
    zip = ReadWholeFile(Pack(nextSeries, nextUpdate, files, work.path()));
  }
  WriteDurably(Join(dir, stem + "-KupacPc.dat"), Bytes(KupacRec::kSize, custState));
  WriteDurably(Join(dir, stem + "-RobaPc.dat"), Bytes(RobaRec::kSize, goodsState));
  if (!cfg.empty()) WriteDurably(Join(dir, stem + "-Trelan.cfg"), cfg);
  if (!ca.empty()) WriteDurably(Join(dir, stem + "-" + caName), ca);
  WriteDurably(Join(dir, "upload-" + stem + ".zip"), zip);
  // From here on the archive is fixed: the next run uploads these bytes.
  WriteDurably(Join(dir, "pending.txt"), stem + (*base ? " base\n" : " update\n"));
  return stem;
}

// Removes what belongs to neither the published nor the pending archive:
// the state of older archives, temporary files of a killed run.
void RemoveLeftovers(const std::string& dir, const std::string& published, const std::string& pending) {
  for (const std::string& f : FilesIn(dir)) {
    if (f == "published.txt" || f == "pending.txt") continue;
    bool keep = false;
    for (const std::string& stem : {published, pending}) {
      if (stem.empty()) continue;
      if (f.rfind(stem + "-", 0) == 0 && f.find(".part") == std::string::npos) keep = true;
      if (f == "upload-" + stem + ".zip" && stem == pending) keep = true;
    }
    if (!keep) RemoveDurably(Join(dir, f));
  }
}

}  // namespace

PublishResult Publish(const PublishRequest& req, const OfficeFtp& ftp) {
  PublishResult result;
  const std::string dir = Join(req.office, "publish");
  MakeFolder(dir);
  OfficeLock lock(req.office, "publish");
  std::string published = ReadWord(Join(dir, "published.txt"));
  std::string pending = ReadWord(Join(dir, "pending.txt"));
  int s = 0, u = 0;
  if (!published.empty() && !ParseStem(published, &s, &u))
    throw ToolError(Where(Join(dir, "published.txt")) + ": does not name an archive (ppcSSNNN)");
  if (!pending.empty() && (!ParseStem(pending, &s, &u) || !IsRegularFile(Join(dir, "upload-" + pending + ".zip"))))
    throw ToolError(Where(Join(dir, "pending.txt")) + ": does not name an archive prepared in this folder");
  if (pending == published && !pending.empty()) {
    RemoveDurably(Join(dir, "pending.txt"));
    pending.clear();
  }
  RemoveLeftovers(dir, published, pending);

  FtpSession session;
  ConnectOffice(session, ftp);
  const MPath data(Utf8ToWide(ftp.dataFolder), MPath::kServerSeparator);
  session.MakeFolders(data);
  // A device refuses to send into an orders folder that is not there; after
  // the first publication the server has both folders the devices name.
  session.MakeFolders(MPath(Utf8ToWide(ftp.ordersFolder), MPath::kServerSeparator));
  std::vector<std::u16string> listing;
  session.ListFolder(data, listing);

  // Whether the data folder holds the archive: its listing, else asked by
  // name, since a listing that came back short (a data connection lost on
  // a loaded server) must not let an archive be put over one of that name.
  auto onServer = [&](const std::string& archive) {
    if (std::find(listing.begin(), listing.end(), Utf8ToWide(archive)) != listing.end()) return true;
    int64_t size = -1;
    return session.FileInfo(data, Utf8ToWide(archive), &size, nullptr);
  };
  if (pending.empty()) {
    pending = Prepare(req, dir, published, listing, onServer, &result.base);
    if (pending.empty()) {
      result.unchanged = true;
      return result;
    }
  } else {
    result.resumed = true;
    result.base = ReadWholeFile(Join(dir, "pending.txt")).find("base") != std::string::npos;
  }

  const std::string name = pending + ".zip";
  const std::string upload = "upload-" + name;
  const std::string zip = ReadWholeFile(Join(dir, upload));
  if (onServer(name)) {
    // A run that was killed after the server's rename, or someone else's
    // archive: only the same bytes count as published.
    const std::string check = Join(dir, ".check");
    MakeFolder(check);
    session.GetFiles(MPath(Utf8ToWide(check)), data, {Utf8ToWide(name)});
    std::string held = ReadWholeFile(Join(check, name));
    ::unlink(Join(check, name).c_str());
    ::rmdir(check.c_str());
    if (held != zip)
      throw ToolError(name +
                      ": the server's data folder holds an archive of this name with other content; "
                      "it is not replaced (the office folder " +
                      req.office +
                      " does not know what was published there; a new office folder starts with --series SS)");
  } else {
    session.PutFiles(MPath(Utf8ToWide(dir)), data, {Utf8ToWide(upload)});
    session.RenameFile(data, Utf8ToWide(upload), Utf8ToWide(name));
  }
  WriteDurably(Join(dir, "published.txt"), pending + "\n");
  RemoveDurably(Join(dir, "pending.txt"));
  RemoveLeftovers(dir, pending, "");
  result.archive = name;
  return result;
}

namespace {

void PrintPublished(const PublishResult& r) {
  if (r.unchanged) {
    std::printf("nothing to publish: the lists are what the devices have\n");
  } else {
    int series = 0, update = 0;
    ParseStem(r.archive.substr(0, 8), &series, &update);
    std::printf("%s published: %s of series %d%s\n", r.archive.c_str(),
                r.base ? "the base archive" : Format("update %03d", update).c_str(), series,
                r.resumed ? " (prepared by an earlier run)" : "");
  }
}

}  // namespace

int CmdPublish(const std::vector<std::string>& args) {
  const char* usage =
      "usage: trelan-data publish --customers FILE.csv --goods FILE.csv [--config FILE.ini] [--folder DIR] "
      "[--series SS] [--ftp-ca FILE.pem] [--password-stdin]";
  PublishRequest req;
  bool passwordStdin = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(usage);
      return args[++i];
    };
    if (a == "--folder") req.office = value();
    else if (a == "--customers") req.customers = value();
    else if (a == "--goods") req.goods = value();
    else if (a == "--config") req.config = value();
    else if (a == "--ftp-ca") req.ftpCa = value();
    else if (a == "--password-stdin") passwordStdin = true;
    else if (a == "--series") {
      const std::string& v = value();
      int series = 0;
      if (!DigitsValue(v, 2, &series) || series < 1) throw UsageError("publish: --series is a number 1..99, not '" + v + "'");
      req.firstSeries = series;
    } else throw UsageError(usage);
  }
  if (req.customers.empty() || req.goods.empty()) throw UsageError(usage);
  req.office = OfficeFolder(req.office);
  OfficeFtp ftp = ReadOfficeFtp(req.office);
  if (passwordStdin) ftp.password = ReadPasswordLine();
  PublishResult r = Publish(req, ftp);
  // An archive an earlier run had prepared went first; now the lists.
  if (r.resumed) {
    PrintPublished(r);
    r = Publish(req, ftp);
  }
  PrintPublished(r);
  return kOk;
}

}  // namespace trelan::datatool
