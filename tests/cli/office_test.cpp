// The office's side of the wire, against real FTP servers: publish puts
// the lists on the server as the archives a device downloads into exactly
// the tables the office expects, and collect takes every order file once.
// Both are cut by the fault layer at every change of their files, and the
// program is killed at random moments; the run after must leave the server
// and the records as one uninterrupted run does.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "platform/Faults.h"
#include "platform/Text.h"
#include "tests/support/FtpServer.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TestSupport.h"
#include "tools/data/DataTool.h"
#include "tools/data/Office.h"

namespace trelan {
namespace {

using datatool::Collect;
using datatool::CollectRequest;
using datatool::CollectResult;
using datatool::OfficeFtp;
using datatool::Publish;
using datatool::PublishRequest;
using datatool::PublishResult;
using test::FtpServer;
using test::ReadFileBytes;
using test::ScratchFolder;
using test::WriteFileBytes;

constexpr const char* kData = "pub/data";
constexpr const char* kOrders = "pub/orders";
constexpr const char* kCollected = "pub/orders/collected";
constexpr const char* kCollecting = "pub/orders/collecting";  // claimed by collect, not yet taken
constexpr int kLines = 29;                                    // O, S, R, D

std::string Bin(const std::string& name) { return std::string(TRELAN_BINARY_DIR) + "/" + name; }

bool Start(FtpServer& server, FtpServer::Kind kind) {
  std::string why;
  if (!FtpServer::Missing(kind).empty()) return false;
  if (!server.Start(kind, &why)) {
    ADD_FAILURE() << why;
    return false;
  }
  server.AddFolder(kData);
  server.AddFolder(kOrders);
  return true;
}

OfficeFtp FtpOf(const FtpServer& server) {
  OfficeFtp f;
  f.address = "127.0.0.1";
  f.port = server.port();
  f.user = server.userUtf8();
  f.password = server.passwordUtf8();
  f.dataFolder = kData;
  f.ordersFolder = kOrders;
  f.collectedFolder = kCollected;
  return f;
}

// The office folder with its ftp.ini, for the program run as a process.
std::string MakeOffice(const ScratchFolder& dir, const FtpServer& server) {
  std::string office = dir.File("office");
  mkdir(office.c_str(), 0700);
  OfficeFtp f = FtpOf(server);
  WriteFileBytes(office + "/ftp.ini", "address=127.0.0.1\nport=" + std::to_string(f.port) + "\nuser=" + f.user +
                                          "\npassword=" + f.password + "\ndataFolder=" + f.dataFolder +
                                          "\nordersFolder=" + f.ordersFolder +
                                          "\ncollectedFolder=" + f.collectedFolder + "\n");
  return office;
}

std::vector<std::string> ServerFiles(const FtpServer& server, const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& f : datatool::FilesIn(server.HostPath(folder))) out.push_back(f);
  return out;
}

// ---- lists ----

std::string Customers(int n, int changed = 0) {
  std::string csv = "code,name,text2,text3,saldo,uValuti,vanValute\n";
  for (int i = 1; i <= n; ++i)
    csv += std::to_string(1000 + i) + ",Kupac " + std::to_string(i) + (i == changed ? " nov" : "") + ",Ulica " +
           std::to_string(i) + ",Beograd," + std::to_string(i * 10) + ".5,0,0\n";
  return csv;
}

std::string Goods(const std::vector<std::string>& codes, double price = 10) {
  std::string csv = "code,name,mera,pak,rok,cena,zaliha\n";
  for (const std::string& c : codes) csv += c + ",Artikal " + c + ",kom,1,0," + std::to_string(price) + ",5\n";
  return csv;
}

struct Lists {
  std::string customers, goods, config;
};

Lists WriteLists(const ScratchFolder& dir, const std::string& tag, const std::string& customers,
                 const std::string& goods, int lines = kLines) {
  Lists l{dir.File(tag + "-customers.csv"), dir.File(tag + "-goods.csv"), dir.File(tag + "-Trelan.ini")};
  WriteFileBytes(l.customers, customers);
  WriteFileBytes(l.goods, goods);
  WriteFileBytes(l.config, "orderFileLines=" + std::to_string(lines) + "\norderLinePrices=1\n");
  return l;
}

PublishResult PublishLists(const std::string& office, const Lists& l, const FtpServer& server) {
  PublishRequest r;
  r.office = office;
  r.customers = l.customers;
  r.goods = l.goods;
  r.config = l.config;
  return Publish(r, FtpOf(server));
}

// A device on the server: its program folder, the settings, a download.
struct Device {
  ScratchFolder* dir;
  std::string folder;
  int Run(const std::string& args, std::string* out = nullptr) const {
    return test::RunCommand(Bin("trelan-cli") + " --folder " + folder + " " + args + " 2>&1", out);
  }
};

Device MakeDevice(ScratchFolder& dir, const std::string& name, const FtpServer& server, int opr) {
  Device d{&dir, dir.File(name)};
  std::string out;
  EXPECT_EQ(0, test::RunCommand("printf '%s\\n' '" + server.passwordUtf8() + "' | " + Bin("trelan-cli") + " --folder " +
                                    d.folder + " config set oprCode=" + std::to_string(opr) +
                                    " oprName=Op nextOrderNo=1 ftpAddress=127.0.0.1 ftpPort=" +
                                    std::to_string(server.port()) + " ftpUser=" + server.userUtf8() +
                                    " ftpDataFolder=" + kData + " ftpOrderFolder=" + kOrders + " --password-stdin 2>&1",
                                &out))
      << out;
  return d;
}

// ---- order files (O, S, R, D and prices) ----

std::string OrderFile(int opr, int customer, const std::vector<std::pair<std::string, double>>& items) {
  std::string f = Format("O:%4d\r\nS:%8d\r\nR:%4d\r\nD:%1d\r\n\r\n", opr, customer, 15, 1);
  for (const auto& [code, qty] : items) f += Format("%14.14s%15.3f%15.2f\r\n", code.c_str(), qty, 9.5);
  return f;
}

std::string OrderName(int opr, int order) { return Format("%08d.txt", opr * 100000 + order); }

void AddOrder(const FtpServer& server, const std::string& name, const std::string& bytes, time_t when = 1767225600) {
  std::string rel = std::string(kOrders) + "/" + name;
  server.AddFile(rel, bytes);
  struct utimbuf t = {when, when};
  utime(server.HostPath(rel).c_str(), &t);
}

CollectResult CollectOnce(const std::string& office, const FtpServer& server, bool remove = false) {
  CollectRequest r;
  r.office = office;
  r.lines = kLines;
  r.prices = true;
  r.remove = remove;
  return Collect(r, FtpOf(server));
}

// After a cut collection of the three orders 2/1 (a resend), 2/2 and 2/3 and
// the run that followed it: the records of one uninterrupted run, every
// order file collected once, the resend as it was sent again, nothing left.
void ExpectTheRecordsOfOneCollection(const ScratchFolder& dir, const FtpServer& server, const std::string& expected) {
  EXPECT_EQ(expected, ReadFileBytes(dir.File("office/orders.csv")));
  EXPECT_TRUE(ServerFiles(server, kOrders).empty());
  EXPECT_TRUE(ServerFiles(server, kCollecting).empty());
  EXPECT_EQ((std::vector<std::string>{OrderName(2, 1), OrderName(2, 2), OrderName(2, 3)}),
            ServerFiles(server, kCollected));
  EXPECT_EQ(OrderFile(2, 1001, {{"B2", 4}, {"C3", 1}}),
            server.ReadFile(std::string(kCollected) + "/" + OrderName(2, 1)));
  EXPECT_TRUE(CollectOnce(dir.File("office"), server).taken.empty());
}

// The rows of the records per file name (in the records' order).
std::map<std::string, std::vector<std::string>> RowsByFile(const std::string& records) {
  std::map<std::string, std::vector<std::string>> out;
  std::string text = ReadFileBytes(records);
  size_t at = text.find('\n') + 1;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    std::string row = text.substr(at, eol - at);
    at = eol + 1;
    size_t c = row.find(".txt,");
    out[row.substr(c - 8, 12)].push_back(row);
  }
  return out;
}

std::string LocalDate(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

class OfficeOnServers : public ::testing::TestWithParam<FtpServer::Kind> {};

// ---------------------------------------------------------------- publish

TEST_P(OfficeOnServers, PublishedArchivesBringTheDeviceToTheOfficeState) {
  FtpServer server;
  if (!Start(server, GetParam())) GTEST_SKIP() << FtpServer::Missing(GetParam());
  ScratchFolder dir;
  const std::string office = MakeOffice(dir, server);
  Device dev = MakeDevice(dir, "dev", server, 7);
  auto deviceHolds = [&](const std::string& stem) {
    std::string out;
    ASSERT_EQ(0, dev.Run("download", &out)) << out;
    for (const char* file : {"KupacPc.dat", "RobaPc.dat", "Trelan.cfg"})
      EXPECT_EQ(ReadFileBytes(office + "/publish/" + stem + "-" + file), ReadFileBytes(dev.folder + "/" + file))
          << stem << " " << file;
  };

  // A new server: the first publication makes the folders the devices name.
  rmdir(server.HostPath(kOrders).c_str());
  Lists first = WriteLists(dir, "a", Customers(5), Goods({"A1", "B2", "C3"}));
  PublishResult r = PublishLists(office, first, server);
  EXPECT_EQ("ppc01000.zip", r.archive);
  EXPECT_TRUE(r.base);
  deviceHolds("ppc01000");
  std::string sent;
  EXPECT_EQ(0, dev.Run("order new --customer 1001 --line A1:2", &sent)) << sent;
  EXPECT_EQ(0, dev.Run("send 1", &sent)) << sent;
  EXPECT_EQ(std::vector<std::string>{OrderName(7, 1)}, ServerFiles(server, kOrders));

  // Same lists: nothing new on the server.
  r = PublishLists(office, first, server);
  EXPECT_TRUE(r.unchanged);
  EXPECT_EQ(std::vector<std::string>{"ppc01000.zip"}, ServerFiles(server, kData));

  // A changed customer, a new article and a new price: the next update.
  Lists second = WriteLists(dir, "b", Customers(6, 2), Goods({"A1", "B2", "C3", "D4"}, 12));
  r = PublishLists(office, second, server);
  EXPECT_EQ("ppc01001.zip", r.archive);
  EXPECT_FALSE(r.base);
  deviceHolds("ppc01001");

  // The settings alone changed: an update that carries only Trelan.cfg.
  Lists third = WriteLists(dir, "c", Customers(6, 2), Goods({"A1", "B2", "C3", "D4"}, 12), 31);
  r = PublishLists(office, third, server);
  EXPECT_EQ("ppc01002.zip", r.archive);
  deviceHolds("ppc01002");

  // An article removed: only a base archive of the next series can say it.
  Lists fourth = WriteLists(dir, "d", Customers(6, 2), Goods({"A1", "C3", "D4"}, 12), 31);
  r = PublishLists(office, fourth, server);
  EXPECT_EQ("ppc02000.zip", r.archive);
  EXPECT_TRUE(r.base);
  deviceHolds("ppc02000");
  std::string out;
  dev.Run("goods 2>&1", &out);
  EXPECT_EQ(std::string::npos, out.find("B2")) << out;

  EXPECT_EQ((std::vector<std::string>{"ppc01000.zip", "ppc01001.zip", "ppc01002.zip", "ppc02000.zip"}),
            ServerFiles(server, kData));

  // The series' base archive gone from the server: a changed list opens the
  // next series, which every device can start.
  unlink(server.HostPath(std::string(kData) + "/ppc02000.zip").c_str());
  Lists fifth = WriteLists(dir, "e", Customers(7, 2), Goods({"A1", "C3", "D4"}, 12), 31);
  r = PublishLists(office, fifth, server);
  EXPECT_EQ("ppc03000.zip", r.archive);
  deviceHolds("ppc03000");
}

TEST_P(OfficeOnServers, PublishNeverReplacesAnotherArchiveOfTheSameName) {
  FtpServer server;
  if (!Start(server, GetParam())) GTEST_SKIP() << FtpServer::Missing(GetParam());
  ScratchFolder dir;
  const std::string office = MakeOffice(dir, server);
  server.AddFile(std::string(kData) + "/ppc03000.zip", "someone else's archive");
  Lists l = WriteLists(dir, "a", Customers(2), Goods({"A1"}));
  // Without a state the office opens the series after the server's newest.
  EXPECT_EQ("ppc04000.zip", PublishLists(office, l, server).archive);

  ScratchFolder other;
  const std::string office2 = MakeOffice(other, server);
  // Another office, other lists, the same name: refused.
  Lists other2 = WriteLists(other, "b", Customers(3), Goods({"A1"}));
  PublishRequest req{office2, other2.customers, other2.goods, other2.config, 4, {}};
  const std::string published = server.ReadFile(std::string(kData) + "/ppc04000.zip");
  try {
    Publish(req, FtpOf(server));
    ADD_FAILURE() << "published over an archive it did not make";
  } catch (const datatool::ToolError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("other content")) << e.what();
  }
  EXPECT_EQ(published, server.ReadFile(std::string(kData) + "/ppc04000.zip"));
  EXPECT_EQ("someone else's archive", server.ReadFile(std::string(kData) + "/ppc03000.zip"));
  EXPECT_EQ((std::vector<std::string>{"ppc03000.zip", "ppc04000.zip"}), ServerFiles(server, kData));
}

// The devices' trusted certificates go out with the lists: in the base
// archive, then in an update only when they changed; a file the devices
// could not use is refused before anything is written or uploaded.
TEST(Office, PublishCarriesTheDevicesTrustedCertificatesWhenTheyChange) {
  FtpServer server;
  if (!Start(server, FtpServer::Kind::pyftpdlib)) GTEST_SKIP() << FtpServer::Missing(FtpServer::Kind::pyftpdlib);
  ScratchFolder dir;
  const std::string office = MakeOffice(dir, server);
  Device dev = MakeDevice(dir, "dev", server, 7);
  auto pem = [](const std::string& body) {
    return "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----\n";
  };
  auto entries = [&](const std::string& archive) {
    std::string out;
    test::RunCommand("/usr/bin/python3 -I -c 'import sys, zipfile; print(\" \".join(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
                         server.HostPath(std::string(kData) + "/" + archive),
                     &out);
    return out;
  };
  Lists l = WriteLists(dir, "a", Customers(2), Goods({"A1"}));
  PublishRequest req{office, l.customers, l.goods, l.config, 0, dir.File("ca-1.pem")};
  WriteFileBytes(req.ftpCa, pem("AAAA"));
  EXPECT_EQ("ppc01000.zip", Publish(req, FtpOf(server)).archive);
  std::string out;
  ASSERT_EQ(0, dev.Run("download", &out)) << out;
  EXPECT_EQ(pem("AAAA"), ReadFileBytes(dev.folder + "/FtpCa.pem"));

  // The same certificates, or none given: the published ones stay.
  EXPECT_TRUE(Publish(req, FtpOf(server)).unchanged);
  req.ftpCa.clear();
  EXPECT_TRUE(Publish(req, FtpOf(server)).unchanged);

  // New certificates alone: an update that carries only them.
  req.ftpCa = dir.File("ca-2.pem");
  WriteFileBytes(req.ftpCa, pem("AAAA") + pem("BBBB"));
  EXPECT_EQ("ppc01001.zip", Publish(req, FtpOf(server)).archive);
  EXPECT_EQ("FtpCa.pem\n", entries("ppc01001.zip"));
  ASSERT_EQ(0, dev.Run("download", &out)) << out;
  EXPECT_EQ(pem("AAAA") + pem("BBBB"), ReadFileBytes(dev.folder + "/FtpCa.pem"));

  struct Refused {
    const char* name;
    std::string bytes;
    const char* says;
  } refused[] = {
      {"key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "holds no certificate"},
      {"empty.pem", "", "holds no certificate"},
      {"huge.pem", pem(std::string((1 << 20) + 1, 'A')), "more than the 1048576 bytes"},
  };
  Lists changed = WriteLists(dir, "b", Customers(3), Goods({"A1"}));
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    PublishRequest bad{office, changed.customers, changed.goods, changed.config, 0, dir.File(r.name)};
    WriteFileBytes(bad.ftpCa, r.bytes);
    try {
      Publish(bad, FtpOf(server));
      ADD_FAILURE() << "published with " << r.name;
    } catch (const datatool::ToolError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(r.says)) << e.what();
      EXPECT_NE(std::string::npos, std::string(e.what()).find(bad.ftpCa)) << e.what();
    }
    EXPECT_FALSE(test::FileExists(office + "/publish/pending.txt"));
    EXPECT_EQ((std::vector<std::string>{"ppc01000.zip", "ppc01001.zip"}), ServerFiles(server, kData));
  }
}

// A listing that comes back short (the data connection lost on a loaded
// server) neither lets an archive be put over one of the same name nor
// makes an update look impossible: publish asks for the name itself.
TEST(Office, PublishAsksForAnArchiveTheListingLeftOut) {
  FtpServer server;
  server.misbehave = "hide_zip";
  if (!Start(server, FtpServer::Kind::pyftpdlib)) GTEST_SKIP() << FtpServer::Missing(FtpServer::Kind::pyftpdlib);
  ScratchFolder dir;
  const std::string office = MakeOffice(dir, server);
  EXPECT_EQ("ppc01000.zip", PublishLists(office, WriteLists(dir, "a", Customers(2), Goods({"A1"})), server).archive);
  // The series' base archive is there: the next lists are its update.
  EXPECT_EQ("ppc01001.zip", PublishLists(office, WriteLists(dir, "b", Customers(3), Goods({"A1"})), server).archive);

  ScratchFolder other;
  const std::string office2 = MakeOffice(other, server);
  Lists l = WriteLists(other, "c", Customers(4), Goods({"B2"}));
  const std::string published = server.ReadFile(std::string(kData) + "/ppc01000.zip");
  PublishRequest req{office2, l.customers, l.goods, l.config, 1, {}};
  try {
    Publish(req, FtpOf(server));
    ADD_FAILURE() << "published over an archive the listing left out";
  } catch (const datatool::ToolError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("other content")) << e.what();
  }
  EXPECT_EQ(published, server.ReadFile(std::string(kData) + "/ppc01000.zip"));
  EXPECT_EQ((std::vector<std::string>{"ppc01000.zip", "ppc01001.zip"}), ServerFiles(server, kData));
}

// ---------------------------------------------------------------- collect

TEST_P(OfficeOnServers, CollectTakesEveryFileOnceAndAResendReplacesItsRows) {
  FtpServer server;
  if (!Start(server, GetParam())) GTEST_SKIP() << FtpServer::Missing(GetParam());
  ScratchFolder dir;
  const std::string office = MakeOffice(dir, server);
  const std::string records = office + "/orders.csv";
  AddOrder(server, OrderName(3, 1), OrderFile(3, 1001, {{"A1", 2}, {"B2", 1}}));
  AddOrder(server, OrderName(3, 2), OrderFile(3, 1002, {{"C3", 5}}));
  server.AddFile(std::string(kOrders) + "/notes.txt", "not an order");

  CollectResult r = CollectOnce(office, server);
  EXPECT_EQ((std::vector<std::string>{OrderName(3, 1), OrderName(3, 2)}), r.taken);
  EXPECT_TRUE(r.replaced.empty());
  EXPECT_EQ("file,operator,order,oprCode,customer,term,delivery,code,qty,price,fileName,orderDate,operatorName",
            ReadFileBytes(records).substr(0, ReadFileBytes(records).find('\n')));
  auto rows = RowsByFile(records);
  ASSERT_EQ(2u, rows[OrderName(3, 1)].size());
  EXPECT_EQ("300001,3,1,3,1001,15,1,A1,2.000,9.50,00300001.txt," + LocalDate(1767225600) + ",",
            rows[OrderName(3, 1)][0]);
  EXPECT_EQ("300001,3,1,3,1001,15,1,B2,1.000,9.50,00300001.txt," + LocalDate(1767225600) + ",",
            rows[OrderName(3, 1)][1]);
  EXPECT_EQ((std::vector<std::string>{"notes.txt"}), ServerFiles(server, kOrders));
  EXPECT_EQ((std::vector<std::string>{OrderName(3, 1), OrderName(3, 2)}), ServerFiles(server, kCollected));

  // Nothing new: nothing taken, the records as they were.
  const std::string before = ReadFileBytes(records);
  r = CollectOnce(office, server);
  EXPECT_TRUE(r.taken.empty() && r.replaced.empty());
  EXPECT_EQ(before, ReadFileBytes(records));

  // The device sends order 1 again with other lines: its rows are replaced.
  AddOrder(server, OrderName(3, 1), OrderFile(3, 1001, {{"D4", 7}}));
  r = CollectOnce(office, server);
  EXPECT_TRUE(r.taken.empty());
  EXPECT_EQ(std::vector<std::string>{OrderName(3, 1)}, r.replaced);
  rows = RowsByFile(records);
  ASSERT_EQ(1u, rows[OrderName(3, 1)].size());
  EXPECT_NE(std::string::npos, rows[OrderName(3, 1)][0].find(",D4,7.000,")) << rows[OrderName(3, 1)][0];
  EXPECT_EQ(1u, rows[OrderName(3, 2)].size());

  // --delete takes the file off the server instead of moving it.
  AddOrder(server, OrderName(4, 9), OrderFile(4, 1003, {{"A1", 1}}));
  r = CollectOnce(office, server, true);
  EXPECT_EQ(std::vector<std::string>{OrderName(4, 9)}, r.taken);
  EXPECT_FALSE(server.Exists(std::string(kOrders) + "/" + OrderName(4, 9)));
  EXPECT_FALSE(server.Exists(std::string(kCollected) + "/" + OrderName(4, 9)));
}

TEST_P(OfficeOnServers, CollectLeavesADamagedFileOnTheServerAndTakesTheOthers) {
  FtpServer server;
  if (!Start(server, GetParam())) GTEST_SKIP() << FtpServer::Missing(GetParam());
  ScratchFolder dir;
  const std::string office = MakeOffice(dir, server);
  AddOrder(server, OrderName(5, 1), "O:   5\r\nS:    1001\r\n");  // stops after two header lines
  AddOrder(server, OrderName(5, 2), OrderFile(5, 1001, {{"A1", 1}}));
  CollectResult r = CollectOnce(office, server);
  EXPECT_EQ(std::vector<std::string>{OrderName(5, 2)}, r.taken);
  ASSERT_EQ(1u, r.refused.size());
  EXPECT_EQ(0u, r.refused[0].find(OrderName(5, 1) + ":3:1: the R: line was expected")) << r.refused[0];
  // It stays claimed, where no device writes; a resend would replace it.
  EXPECT_TRUE(ServerFiles(server, kOrders).empty());
  EXPECT_EQ(std::vector<std::string>{OrderName(5, 1)}, ServerFiles(server, kCollecting));
  AddOrder(server, OrderName(5, 1), OrderFile(5, 1002, {{"B2", 2}}));
  r = CollectOnce(office, server);
  EXPECT_EQ(std::vector<std::string>{OrderName(5, 1)}, r.taken);
  EXPECT_TRUE(r.refused.empty());
  EXPECT_TRUE(ServerFiles(server, kCollecting).empty());
  EXPECT_EQ(1u, RowsByFile(office + "/orders.csv").count(OrderName(5, 1)));
}

// A server that asks for TLS: the office folder's FtpCa.pem is trusted, and
// publish and collect work over the encrypted session as over plain FTP.
TEST_P(OfficeOnServers, PublishAndCollectOverTls) {
  const std::string missing = FtpServer::MissingTls(GetParam());
  if (!missing.empty()) GTEST_SKIP() << missing;
  std::string why;
  const std::string certs = FtpServer::Certificates(&why);
  ASSERT_FALSE(certs.empty()) << why;
  FtpServer server;
  server.tlsCertificate = certs + "good.pem";
  if (!Start(server, GetParam())) return;
  ScratchFolder dir;
  const std::string office = MakeOffice(dir, server);
  OfficeFtp ftp = FtpOf(server);
  ftp.address = "ftpes://127.0.0.1";
  Lists l = WriteLists(dir, "a", Customers(3), Goods({"A1"}));
  PublishRequest req{office, l.customers, l.goods, l.config, 0, {}};
  // Without the company's authority in the office folder the certificate is
  // not trusted, also when the program's data folder holds one.
  WriteFileBytes(dir.File("FtpCa.pem"), ReadFileBytes(certs + "ca.pem"));
  EXPECT_THROW(Publish(req, ftp), CFTPException);
  EXPECT_TRUE(ServerFiles(server, kData).empty());

  WriteFileBytes(office + "/FtpCa.pem", ReadFileBytes(certs + "ca.pem"));
  WriteFileBytes(office + "/ftp.ini", ReadFileBytes(office + "/ftp.ini") + "address=ftpes://127.0.0.1\n");
  ftp = datatool::ReadOfficeFtp(office);
  EXPECT_EQ("ppc01000.zip", Publish(req, ftp).archive);
  AddOrder(server, OrderName(8, 1), OrderFile(8, 1001, {{"A1", 1}}));
  CollectRequest c;
  c.office = office;
  c.lines = kLines;
  c.prices = true;
  EXPECT_EQ(std::vector<std::string>{OrderName(8, 1)}, Collect(c, ftp).taken);
  EXPECT_EQ(std::vector<std::string>{OrderName(8, 1)}, ServerFiles(server, kCollected));
}

INSTANTIATE_TEST_SUITE_P(Servers, OfficeOnServers,
                         ::testing::Values(FtpServer::Kind::pyftpdlib, FtpServer::Kind::vsftpd),
                         [](const auto& p) { return std::string(FtpServer::Name(p.param)); });

// ---------------------------------------------------------------- power cuts

// Copies the files of one folder into another (made when missing).
void CopyFolder(const std::string& from, const std::string& to) {
  mkdir(to.c_str(), 0700);
  for (const std::string& f : datatool::FilesIn(from)) WriteFileBytes(to + "/" + f, ReadFileBytes(from + "/" + f));
}

void ClearServerFolder(const FtpServer& server, const std::string& folder) {
  for (const std::string& f : ServerFiles(server, folder)) unlink(server.HostPath(folder + "/" + f).c_str());
}

TEST(Office, PublishCutAtEveryChangeNeitherSkipsNorDoublesAnUpdate) {
  FtpServer server;
  if (!Start(server, FtpServer::Kind::pyftpdlib)) GTEST_SKIP() << FtpServer::Missing(FtpServer::Kind::pyftpdlib);
  ScratchFolder base;
  const std::string templ = MakeOffice(base, server);
  Lists first = WriteLists(base, "a", Customers(4), Goods({"A1", "B2"}));
  Lists second = WriteLists(base, "b", Customers(5, 1), Goods({"A1", "B2", "C3"}, 11));
  ASSERT_EQ("ppc01000.zip", PublishLists(templ, first, server).archive);
  const std::string baseZip = server.ReadFile(std::string(kData) + "/ppc01000.zip");
  std::string office;
  auto setup = [&](const ScratchFolder& dir) {
    office = dir.File("office");
    CopyFolder(templ, office);
    CopyFolder(templ + "/publish", office + "/publish");
    ClearServerFolder(server, kData);
    server.AddFile(std::string(kData) + "/ppc01000.zip", baseZip);
  };
  auto check = [&](const ScratchFolder&, const test::CutPoint& at) {
    PublishResult again = PublishLists(office, second, server);
    if (at.returned) EXPECT_TRUE(again.unchanged);
    else EXPECT_TRUE(again.unchanged || again.archive == "ppc01001.zip") << again.archive;
    EXPECT_EQ((std::vector<std::string>{"ppc01000.zip", "ppc01001.zip"}), ServerFiles(server, kData));
    EXPECT_EQ("ppc01001\n", ReadFileBytes(office + "/publish/published.txt"));
    EXPECT_FALSE(test::FileExists(office + "/publish/pending.txt"));
    EXPECT_TRUE(PublishLists(office, second, server).unchanged);
    // What the server holds is what the office remembers publishing.
    EXPECT_EQ(baseZip, server.ReadFile(std::string(kData) + "/ppc01000.zip"));
  };
  auto op = [&] { PublishLists(office, second, server); };
  test::CutRuns runs = test::CutAtEveryChange(setup, op, check);
  EXPECT_GT(runs.changes, 5);
}

TEST(Office, CollectCutAtEveryChangeGivesTheRecordsOfOneRun) {
  FtpServer server;
  if (!Start(server, FtpServer::Kind::pyftpdlib)) GTEST_SKIP() << FtpServer::Missing(FtpServer::Kind::pyftpdlib);
  server.AddFolder(kCollected);
  ScratchFolder base;
  const std::string templ = MakeOffice(base, server);
  // The office took order 1 before; the device has sent it again since
  // (a resend), and orders 2 and 3 are new.
  AddOrder(server, OrderName(2, 1), OrderFile(2, 1001, {{"A1", 1}}));
  ASSERT_EQ(1u, CollectOnce(templ, server).taken.size());
  auto setup = [&](const ScratchFolder& dir) {
    CopyFolder(templ, dir.File("office"));
    ClearServerFolder(server, kOrders);
    ClearServerFolder(server, kCollecting);
    ClearServerFolder(server, kCollected);
    server.AddFile(std::string(kCollected) + "/" + OrderName(2, 1), OrderFile(2, 1001, {{"A1", 1}}));
    AddOrder(server, OrderName(2, 1), OrderFile(2, 1001, {{"B2", 4}, {"C3", 1}}));
    AddOrder(server, OrderName(2, 2), OrderFile(2, 1002, {{"A1", 3}}));
    AddOrder(server, OrderName(2, 3), OrderFile(2, 1003, {{"C3", 2}}));
  };
  std::string expected;
  {
    ScratchFolder ref;
    setup(ref);
    CollectResult r = CollectOnce(ref.File("office"), server);
    EXPECT_EQ((std::vector<std::string>{OrderName(2, 2), OrderName(2, 3)}), r.taken);
    EXPECT_EQ(std::vector<std::string>{OrderName(2, 1)}, r.replaced);
    expected = ReadFileBytes(ref.File("office/orders.csv"));
  }
  const ScratchFolder* current = nullptr;
  auto setupHere = [&](const ScratchFolder& dir) {
    setup(dir);
    current = &dir;
  };
  auto op = [&] { CollectOnce(current->File("office"), server); };
  auto check = [&](const ScratchFolder& dir, const test::CutPoint&) {
    CollectResult again = CollectOnce(dir.File("office"), server);
    // A file recorded before the cut is never reported as a resend, and
    // the files of an interrupted run are reported by the run that finishes it.
    for (const std::string& n : again.replaced) EXPECT_EQ(OrderName(2, 1), n);
    if (again.recovered) {
      EXPECT_EQ((std::vector<std::string>{OrderName(2, 2), OrderName(2, 3)}), again.taken);
      EXPECT_EQ(std::vector<std::string>{OrderName(2, 1)}, again.replaced);
    }
    ExpectTheRecordsOfOneCollection(dir, server, expected);
  };
  test::CutRuns runs = test::CutAtEveryChange(setupHere, op, check);
  EXPECT_GT(runs.changes, 5);
}

// ---------------------------------------------------------------- cuts on the server

// The office dies right after a change on the server, before it hears of
// it: for n = 1, 2, ... a fresh pyftpdlib that makes its nth change and then
// drops the connection without the reply; setup, the operation (which must
// fail there, never report success), then check; until the operation ends
// before making n changes.
void CutOnTheServerAtEveryChange(const std::function<void(const FtpServer&, ScratchFolder&)>& setup,
                                 const std::function<void(const FtpServer&, ScratchFolder&)>& op,
                                 const std::function<void(const FtpServer&, ScratchFolder&)>& check) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("the server cut the connection after its change " + std::to_string(n));
    FtpServer server;
    server.cutAfterChange = n;
    if (!Start(server, FtpServer::Kind::pyftpdlib)) return;
    ScratchFolder dir;
    setup(server, dir);
    bool failed = false;
    try {
      op(server, dir);
    } catch (const CFTPException&) {
      failed = true;
    }
    const bool cut = server.LogText().find("cut after change") != std::string::npos;
    EXPECT_EQ(cut, failed) << "a run cut off on the server must fail";
    check(server, dir);
    if (!cut || ::testing::Test::HasFailure()) {
      EXPECT_GT(n, 2) << "the operation changed too little on the server";
      return;
    }
  }
}

TEST(Office, PublishCutOffAfterEveryChangeOnTheServerIsFinishedByTheNextRun) {
  if (!FtpServer::Missing(FtpServer::Kind::pyftpdlib).empty())
    GTEST_SKIP() << FtpServer::Missing(FtpServer::Kind::pyftpdlib);
  ScratchFolder base;
  std::string templ, baseZip;
  Lists first = WriteLists(base, "a", Customers(4), Goods({"A1", "B2"}));
  Lists second = WriteLists(base, "b", Customers(5, 1), Goods({"A1", "B2", "C3"}, 11));
  {
    FtpServer server;
    ASSERT_TRUE(Start(server, FtpServer::Kind::pyftpdlib));
    templ = MakeOffice(base, server);
    ASSERT_EQ("ppc01000.zip", PublishLists(templ, first, server).archive);
    baseZip = server.ReadFile(std::string(kData) + "/ppc01000.zip");
  }
  std::string office;
  auto setup = [&](const FtpServer& server, ScratchFolder& dir) {
    office = dir.File("office");
    CopyFolder(templ, office);
    CopyFolder(templ + "/publish", office + "/publish");
    server.AddFile(std::string(kData) + "/ppc01000.zip", baseZip);
  };
  auto op = [&](const FtpServer& server, ScratchFolder&) { PublishLists(office, second, server); };
  auto check = [&](const FtpServer& server, ScratchFolder& dir) {
    PublishResult again = PublishLists(office, second, server);
    EXPECT_TRUE(again.unchanged || again.archive == "ppc01001.zip") << again.archive;
    EXPECT_EQ((std::vector<std::string>{"ppc01000.zip", "ppc01001.zip"}), ServerFiles(server, kData));
    EXPECT_EQ("ppc01001\n", ReadFileBytes(office + "/publish/published.txt"));
    EXPECT_TRUE(PublishLists(office, second, server).unchanged);
    EXPECT_EQ(baseZip, server.ReadFile(std::string(kData) + "/ppc01000.zip"));
    // A device that downloads now holds what the office remembers.
    Device dev = MakeDevice(dir, "dev", server, 7);
    std::string out;
    ASSERT_EQ(0, dev.Run("download", &out)) << out;
    for (const char* file : {"KupacPc.dat", "RobaPc.dat", "Trelan.cfg"})
      EXPECT_EQ(ReadFileBytes(office + "/publish/ppc01001-" + file), ReadFileBytes(dev.folder + "/" + file)) << file;
  };
  CutOnTheServerAtEveryChange(setup, op, check);
}

TEST(Office, CollectCutOffAfterEveryChangeOnTheServerGivesTheRecordsOfOneRun) {
  if (!FtpServer::Missing(FtpServer::Kind::pyftpdlib).empty())
    GTEST_SKIP() << FtpServer::Missing(FtpServer::Kind::pyftpdlib);
  // The office took order 1 before; the device has sent it again since (a
  // resend), and orders 2 and 3 are new.
  std::string firstRecords;
  {
    FtpServer server;
    ASSERT_TRUE(Start(server, FtpServer::Kind::pyftpdlib));
    ScratchFolder dir;
    const std::string office = MakeOffice(dir, server);
    AddOrder(server, OrderName(2, 1), OrderFile(2, 1001, {{"A1", 1}}));
    ASSERT_EQ(1u, CollectOnce(office, server).taken.size());
    firstRecords = ReadFileBytes(office + "/orders.csv");
  }
  auto setup = [&](const FtpServer& server, ScratchFolder& dir) {
    const std::string office = MakeOffice(dir, server);
    WriteFileBytes(office + "/orders.csv", firstRecords);
    server.AddFile(std::string(kCollected) + "/" + OrderName(2, 1), OrderFile(2, 1001, {{"A1", 1}}));
    AddOrder(server, OrderName(2, 1), OrderFile(2, 1001, {{"B2", 4}, {"C3", 1}}));
    AddOrder(server, OrderName(2, 2), OrderFile(2, 1002, {{"A1", 3}}));
    AddOrder(server, OrderName(2, 3), OrderFile(2, 1003, {{"C3", 2}}));
  };
  std::string expected;
  {
    FtpServer server;
    ASSERT_TRUE(Start(server, FtpServer::Kind::pyftpdlib));
    ScratchFolder ref;
    setup(server, ref);
    CollectResult r = CollectOnce(ref.File("office"), server);
    EXPECT_EQ((std::vector<std::string>{OrderName(2, 2), OrderName(2, 3)}), r.taken);
    EXPECT_EQ(std::vector<std::string>{OrderName(2, 1)}, r.replaced);
    expected = ReadFileBytes(ref.File("office/orders.csv"));
  }
  CollectResult cutRun;
  auto op = [&](const FtpServer& server, ScratchFolder& dir) {
    cutRun = CollectResult();
    cutRun = CollectOnce(dir.File("office"), server);
  };
  auto check = [&](const FtpServer& server, ScratchFolder& dir) {
    CollectResult again = CollectOnce(dir.File("office"), server);
    // Each file is reported once, by the run that was cut (when it ended)
    // or by the next; the resend as a replacement.
    std::vector<std::string> taken = cutRun.taken, replaced = cutRun.replaced;
    taken.insert(taken.end(), again.taken.begin(), again.taken.end());
    replaced.insert(replaced.end(), again.replaced.begin(), again.replaced.end());
    EXPECT_EQ((std::vector<std::string>{OrderName(2, 2), OrderName(2, 3)}), taken);
    EXPECT_EQ(std::vector<std::string>{OrderName(2, 1)}, replaced);
    ExpectTheRecordsOfOneCollection(dir, server, expected);
  };
  CutOnTheServerAtEveryChange(setup, op, check);
}

// ---------------------------------------------------------------- folder

// Without --folder the office folder is the tool's own folder when the user
// may write it, else the user's data folder; either way its ftp.ini is read.
TEST(Office, WithoutAFolderTheProgramsDataFolderIsTheOfficeFolder) {
  ScratchFolder dir(false);
  mkdir(dir.File("bin").c_str(), 0755);
  WriteFileBytes(dir.File("bin/trelan-data"), ReadFileBytes(Bin("trelan-data")));
  for (mode_t mode : {0755, 0555}) {
    chmod(dir.File("bin").c_str(), 0755);
    chmod(dir.File("bin/trelan-data").c_str(), 0755);
    chmod(dir.File("bin").c_str(), mode);
    std::string out;
    EXPECT_EQ(1, test::RunCommand("env -u XDG_DATA_HOME HOME=" + dir.File("home") + " " + dir.File("bin/trelan-data") +
                                      " collect --lines 29 2>&1",
                                  &out));
    const std::string expected = mode == 0755 ? dir.File("bin/ftp.ini") : dir.File("home/.local/share/trelan/ftp.ini");
    EXPECT_NE(std::string::npos, out.find(expected + ": no such file")) << out;
  }
  chmod(dir.File("bin").c_str(), 0755);
}

// A second run of a command on an office folder that a run of it holds
// changes nothing and says why; the other command is not held back.
TEST(Office, ARunOfACommandThatAnotherRunHoldsChangesNothing) {
  FtpServer server;
  if (!Start(server, FtpServer::Kind::pyftpdlib)) GTEST_SKIP() << FtpServer::Missing(FtpServer::Kind::pyftpdlib);
  ScratchFolder dir;
  const std::string office = MakeOffice(dir, server);
  AddOrder(server, OrderName(3, 1), OrderFile(3, 1001, {{"A1", 2}}));
  Lists l = WriteLists(dir, "a", Customers(2), Goods({"A1"}));
  const std::map<std::string, std::string> runs = {
      {"publish", Bin("trelan-data") + " publish --folder " + office + " --customers " + l.customers + " --goods " +
                      l.goods + " --config " + l.config + " 2>&1"},
      {"collect", Bin("trelan-data") + " collect --folder " + office + " --config " + l.config + " 2>&1"},
  };
  auto hold = [&](CFile& f, const std::string& command) {
    ASSERT_TRUE(f.Open(Utf8ToWide(office + "/" + command + ".lock"),
                       CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::shareExclusive));
  };
  for (const auto& [command, run] : runs) {
    SCOPED_TRACE(command);
    CFile held;
    hold(held, command);
    std::string out;
    EXPECT_EQ(1, test::RunCommand(run, &out)) << out;
    EXPECT_NE(std::string::npos, out.find(office + "/" + command + ".lock: another " + command +
                                          " runs on this office folder; this run changes nothing"))
        << out;
  }
  EXPECT_TRUE(ServerFiles(server, kData).empty());
  EXPECT_EQ(std::vector<std::string>{OrderName(3, 1)}, ServerFiles(server, kOrders));
  EXPECT_FALSE(test::FileExists(office + "/orders.csv"));
  for (const auto& [command, run] : runs) {
    SCOPED_TRACE(command + " while the other is held");
    CFile held;
    hold(held, command == "publish" ? "collect" : "publish");
    std::string out;
    EXPECT_EQ(0, test::RunCommand(run, &out)) << out;
  }
  EXPECT_EQ(std::vector<std::string>{"ppc01000.zip"}, ServerFiles(server, kData));
  EXPECT_EQ(1u, RowsByFile(office + "/orders.csv").count(OrderName(3, 1)));
}

// ---------------------------------------------------------------- kills

// Runs the shell command and kills it (SIGKILL) after `after` microseconds
// unless it ended before; true when it was killed.
bool RunKilledAfter(const std::string& command, int after) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(after);
  bool killed = waitpid(pid, nullptr, WNOHANG) == 0;
  if (killed) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return killed;
}

TEST(Office, KilledAtRandomMomentsTheNextRunsFinishTheWork) {
  FtpServer server;
  if (!Start(server, FtpServer::Kind::vsftpd) && !Start(server, FtpServer::Kind::pyftpdlib))
    GTEST_SKIP() << FtpServer::Missing(FtpServer::Kind::pyftpdlib);
  ScratchFolder dir;
  const std::string office = MakeOffice(dir, server);
  const std::string tool = Bin("trelan-data");
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay(0, 60000);
  int killed = 0;
  std::map<std::string, std::string> sent;  // name -> last bytes sent
  for (int round = 1; round <= 12; ++round) {
    // The office publishes a new list, the devices send orders (one a
    // resend of an earlier one), and both commands are killed somewhere.
    Lists l = WriteLists(dir, "r" + std::to_string(round), Customers(20 + round, round % 3),
                         Goods({"A1", "B2", "C3", round % 4 == 0 ? "Z9" : "D4"}, round));
    for (int k = 0; k < 3; ++k) {
      std::string name = OrderName(6, round * 10 + k);
      sent[name] = OrderFile(6, 1001 + k, {{"A1", round + k}});
      AddOrder(server, name, sent[name], 1767225600 + round);
    }
    if (round > 2) {
      std::string again = OrderName(6, (round - 2) * 10);
      sent[again] = OrderFile(6, 1001, {{"B2", 100.0 + round}});
      AddOrder(server, again, sent[again], 1767225600 + round);
    }
    const std::string publish = tool + " publish --folder " + office + " --customers " + l.customers + " --goods " +
                                l.goods + " --config " + l.config;
    const std::string collect = tool + " collect --folder " + office + " --lines " + std::to_string(kLines) + " --prices";
    killed += RunKilledAfter(publish + " >/dev/null 2>&1", delay(rng));
    killed += RunKilledAfter(collect + " >/dev/null 2>&1", delay(rng));
    // Then each runs to its end. A run may fail on a loaded machine (a
    // listing or a data connection the server gives up on): the next run
    // must then do the work, as the next run from cron would.
    for (const std::string& command : {publish, collect}) {
      std::string out, failures;
      int tries = 0;
      while (test::RunCommand(command + " 2>&1", &out) != 0 && ++tries < 3) failures += out;
      ASSERT_LT(tries, 3) << "round " << round << "\n" << failures << out;
      if (!failures.empty()) std::printf("round %d, a run failed and the next did its work:\n%s", round, failures.c_str());
    }
  }
  EXPECT_GT(killed, 0);
  // Every order once, with the rows of its last sending.
  auto rows = RowsByFile(office + "/orders.csv");
  EXPECT_EQ(sent.size(), rows.size());
  for (const auto& [name, bytes] : sent) {
    ASSERT_EQ(1u, rows[name].size()) << name;
    EXPECT_EQ(bytes, server.ReadFile(std::string(kCollected) + "/" + name)) << name;
  }
  EXPECT_TRUE(ServerFiles(server, kOrders).empty());
  EXPECT_TRUE(ServerFiles(server, kCollecting).empty());
  // The archives: one series after another, no number twice, none skipped.
  std::vector<std::string> archives = ServerFiles(server, kData);
  ASSERT_FALSE(archives.empty());
  int series = 0, update = -1;
  for (const std::string& a : archives) {
    ASSERT_EQ(0u, a.rfind("ppc", 0)) << a;
    int s = std::stoi(a.substr(3, 2)), u = std::stoi(a.substr(5, 3));
    if (s != series) {
      EXPECT_EQ(0, u) << a;
      series = s;
    } else {
      EXPECT_EQ(update + 1, u) << a;
    }
    update = u;
  }
  EXPECT_EQ(archives.back().substr(0, 8) + "\n", ReadFileBytes(office + "/publish/published.txt"));
}

}  // namespace
}  // namespace trelan
