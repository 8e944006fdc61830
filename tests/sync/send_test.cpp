// Sending orders to real FTP servers on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "data/CfgFiles.h"
#include "platform/Faults.h"
#include "sync/OrderFile.h"
#include "sync/TrelanDoc.h"
#include "tests/support/FtpServer.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"

namespace trelan {
namespace {

using test::FtpServer;
using test::U8;

constexpr const char* kOrders = "pub/orders";

class SendFixture : public ::testing::Test {
protected:
  // The kind of server the test sends to.
  virtual FtpServer::Kind ServerKind() const = 0;

  void SetUp() override {
    std::string missing = FtpServer::Missing(ServerKind());
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string why;
    ASSERT_TRUE(server.Start(ServerKind(), &why)) << why;
    Prepare();
  }

  // Settings, goods and customers in the program folder in use, and the
  // document over them.
  void Prepare() {
    const std::string folder = U8(MFile::ProgramFolder());
    TrelanCfgRec central;
    central.orderFileLines = TrelanCfgRec::kOprCodeLine | TrelanCfgRec::kCustomerLine | TrelanCfgRec::kTermLine |
                             TrelanCfgRec::kDeliveryLine;
    central.orderLinePrices = 1;
    PutField(central.deliveryOptions, sizeof central.deliveryOptions, "Lično;Kombi");
    test::WriteTrelanCfg(folder, central);
    LocalCfgRec& local = theCfg.local;
    local.oprCode = 12;
    SetFieldText(local.oprName, u"Petar");
    local.nextOrderNo = 345;
    test::UseServer(local, server);
    SetFieldText(local.ftpOrderFolder, u"pub/orders");
    theCfg.SaveLocal();

    test::WriteRecordFile(folder + "RobaPc.dat", std::vector<RobaRec>{test::Roba("10025", "Brašno", 145.5)});
    test::WriteRecordFile(folder + "KupacPc.dat", std::vector<KupacRec>{test::Kupac(1043, "Kupac")});
    doc = std::make_unique<CTrelanDoc>(theCfg);
    doc->Roba().ApplyUpdates(true);
    doc->Kupac().ApplyUpdates(true);
  }

  int32_t NewOrder(int32_t customer = 1043) {
    doc->SelectOrder(0);
    doc->SetCustomer(customer);
    doc->SetPaymentTerm(15);
    doc->SetDelivery(1);
    doc->StoreLine("10025", 12, 145.5);
    doc->ClearLine();
    return doc->GetCurrentOrderIndex();
  }

  NardRec Header(int32_t i) {
    NardRec h;
    doc->Nard().ReadOrderHeader(i, &h);
    return h;
  }

  // The next order number as stored in "Local.cfg".
  int32_t StoredNextOrderNo() {
    theCfg.Load();
    return theCfg.local.nextOrderNo;
  }

  // No order text file is left in the program folder.
  bool NoTextFiles() { return NoTextFiles(dir); }
  bool NoTextFiles(const test::ScratchFolder& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
      if (e.path().extension() == ".txt") return false;
    return true;
  }

  void ExpectNoPassword() {
    for (const std::string& t : ui.Texts()) EXPECT_EQ(t.find(server.passwordUtf8()), std::string::npos) << t;
  }

  test::ScratchFolder dir;
  test::ScriptedUi ui;
  FtpServer server;
  std::unique_ptr<CTrelanDoc> doc;
};

// What every server does, on each of them.
class SendTest : public SendFixture, public ::testing::WithParamInterface<FtpServer::Kind> {
protected:
  FtpServer::Kind ServerKind() const override { return GetParam(); }
};

// Uploads broken off and files kept in part: only the scripted pyftpdlib
// server misbehaves so.
class MisbehavingSendTest : public SendFixture {
protected:
  FtpServer::Kind ServerKind() const override { return FtpServer::Kind::pyftpdlib; }
};

TEST_P(SendTest, FirstSendUploadsTheFileAndNumbersTheOrder) {
  int32_t order = NewOrder();
  char code[ItemRec::kCodeWidth];
  double qty, price;
  doc->LoadLine(1, code, &qty, &price);  // the form shows line 1 for editing
  ui.now += 100;
  EXPECT_TRUE(doc->SendOrder(order));
  EXPECT_EQ(server.ReadFile("pub/orders/01200345.txt"),
            "O:  12\r\nS:    1043\r\nR:  15\r\nD:2\r\n\r\n         10025         12.000         145.50\r\n");
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Narudžbina je uspešno poslata."});
  EXPECT_EQ(ui.shown.back().icon, MsgIcon::None);
  EXPECT_EQ(ui.waitDepth, 0);
  EXPECT_EQ(ui.waitBegins, 1);
  EXPECT_TRUE(NoTextFiles());
  NardRec h = Header(order);
  EXPECT_EQ(h.number, 345);
  EXPECT_EQ(h.sentAt, ui.now);
  EXPECT_EQ(StoredNextOrderNo(), 346);
  // The current order's working copy took the number and the sent time
  // over: the sent order stays as the office holds it. Replacing the loaded
  // line, adding one, deleting one and changing its header are refused;
  // the same header values change nothing.
  EXPECT_TRUE(doc->IsCurrentOrderSent());
  EXPECT_THROW(doc->StoreLine(code, 2, price), SentOrderRefusal);
  doc->ClearLine();
  EXPECT_THROW(doc->StoreLine("10025", 1, 145.5), SentOrderRefusal);
  EXPECT_THROW(doc->DeleteLine(1), SentOrderRefusal);
  EXPECT_THROW(doc->SetCustomer(2001), SentOrderRefusal);
  EXPECT_THROW(doc->SetPaymentTerm(30), SentOrderRefusal);
  EXPECT_THROW(doc->SetDelivery(0), SentOrderRefusal);
  EXPECT_THROW(doc->SetRemark(u"kasnije"), SentOrderRefusal);
  doc->SetCustomer(1043);
  doc->SetPaymentTerm(15);
  doc->SetDelivery(1);
  EXPECT_EQ(doc->GetLineCount(), 1);
  const NardRec after = Header(order);
  EXPECT_EQ(after.number, 345);
  EXPECT_EQ(after.sentAt, h.sentAt);
  EXPECT_EQ(after.lineCount, 1);
  EXPECT_EQ(after.total, h.total);
  EXPECT_EQ(after.customer, 1043);
  // Sending it again stays possible and sends it as it is.
  ui.Answer(MsgResult::Yes);
  EXPECT_TRUE(doc->SendOrder(order));
  EXPECT_EQ(server.ReadFile("pub/orders/01200345.txt"),
            "O:  12\r\nS:    1043\r\nR:  15\r\nD:2\r\n\r\n         10025         12.000         145.50\r\n");
}

TEST_P(SendTest, FileNamesAndTheNumberAfter99999) {
  struct Case { int32_t opr, next; const char* name; int32_t after; };
  const Case cases[] = {{7, 42, "00700042.txt", 43}, {7, 99999, "00799999.txt", 1}};
  for (const Case& c : cases) {
    theCfg.local.oprCode = c.opr;
    theCfg.local.nextOrderNo = c.next;
    theCfg.SaveLocal();
    int32_t order = NewOrder();
    EXPECT_TRUE(doc->SendOrder(order)) << c.name;
    EXPECT_TRUE(server.Exists(std::string(kOrders) + "/" + c.name)) << c.name;
    EXPECT_EQ(Header(order).number, c.next) << c.name;
    EXPECT_EQ(StoredNextOrderNo(), c.after) << c.name;
  }
}

TEST_P(SendTest, ResendAsksAndNoLeavesEverythingAlone) {
  int32_t order = NewOrder();
  ASSERT_TRUE(doc->SendOrder(order));
  NardRec first = Header(order);
  server.AddFile("pub/orders/01200345.txt", "kept by the server");
  ui.shown.clear();
  ui.now += 50;

  EXPECT_FALSE(doc->SendOrder(order));  // answered No
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(U8(ui.shown[0].text),
            "Narudžbina je već poslata!\nPonovno slanje naružbine raditi samo uz saglasnost administratora!\n"
            "Poslati narudžbinu ponovo?\nBr. 345, 1043 Kupac");
  EXPECT_EQ(ui.shown[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(ui.shown[0].icon, MsgIcon::Question);
  EXPECT_EQ(server.ReadFile("pub/orders/01200345.txt"), "kept by the server");
  EXPECT_EQ(Header(order), first);
  EXPECT_EQ(StoredNextOrderNo(), 346);

  ui.Answer(MsgResult::Yes);
  EXPECT_TRUE(doc->SendOrder(order));
  EXPECT_NE(server.ReadFile("pub/orders/01200345.txt"), "kept by the server");
  EXPECT_EQ(Header(order).number, 345);
  EXPECT_EQ(Header(order).sentAt, first.sentAt + 50);
  EXPECT_EQ(StoredNextOrderNo(), 346);
}

TEST_P(SendTest, FailedUploadChangesNothingAndLeavesNoFile) {
  int32_t order = NewOrder();
  NardRec before = Header(order);
  SetFieldText(theCfg.local.ftpPassword, u"pogrešna-lozinka-" + server.password());
  theCfg.SaveLocal();
  EXPECT_FALSE(doc->SendOrder(order));
  EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"FTP greška:\nNije uspelo logovanje na ftp server.\nServer je "
                                                  "odbio prijavu: proverite korisnika i lozinku.",
                                                  "Nije uspelo slanje narudžbine."}));
  EXPECT_EQ(ui.shown.back().icon, MsgIcon::Exclamation);
  EXPECT_EQ(ui.waitDepth, 0);
  EXPECT_TRUE(NoTextFiles());
  EXPECT_EQ(Header(order), before);
  EXPECT_EQ(StoredNextOrderNo(), 345);
  ExpectNoPassword();

  // The orders folder is not there (a file stands in its place).
  theCfg.Load();
  SetFieldText(theCfg.local.ftpPassword, server.password());
  theCfg.SaveLocal();
  std::filesystem::remove_all(server.HostPath("pub/orders"));
  server.AddFile("pub/orders", "not a folder");
  ui.shown.clear();
  EXPECT_FALSE(doc->SendOrder(order));
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(U8(ui.shown[0].text).rfind("FTP greška:\n", 0), 0u);
  EXPECT_TRUE(NoTextFiles());
  EXPECT_EQ(Header(order), before);
  ExpectNoPassword();
}

// The line drops while the file is on its way: the server may hold it, so
// the order keeps its number, the next order takes another one, and sending
// the first again replaces its own file.
TEST_F(MisbehavingSendTest, AnUploadBrokenOffKeepsTheNumberItsFileMayHaveReachedTheServerUnder) {
  server.breakFirstUpload = true;
  std::string why;
  ASSERT_TRUE(server.Start(ServerKind(), &why)) << why;
  test::UseServer(theCfg.local, server);
  theCfg.SaveLocal();

  int32_t first = NewOrder();
  EXPECT_FALSE(doc->SendOrder(first)) << server.LogText();
  EXPECT_EQ(ui.Texts().back(), "Nije uspelo slanje narudžbine.");
  EXPECT_TRUE(NoTextFiles());
  EXPECT_EQ(Header(first).number, 345);
  EXPECT_EQ(Header(first).sentAt, 0);
  EXPECT_EQ(StoredNextOrderNo(), 346);

  int32_t second = NewOrder(1043);
  doc->StoreLine("10025", 3, 145.5);
  doc->ClearLine();
  EXPECT_TRUE(doc->SendOrder(second));
  EXPECT_EQ(Header(second).number, 346);
  EXPECT_TRUE(doc->SendOrder(first));
  EXPECT_EQ(Header(first).number, 345);
  EXPECT_NE(Header(first).sentAt, 0);
  EXPECT_EQ(StoredNextOrderNo(), 347);
  EXPECT_EQ(server.ReadFile("pub/orders/01200345.txt"),
            "O:  12\r\nS:    1043\r\nR:  15\r\nD:2\r\n\r\n         10025         12.000         145.50\r\n");
  EXPECT_EQ(server.ReadFile("pub/orders/01200346.txt"),
            "O:  12\r\nS:    1043\r\nR:  15\r\nD:2\r\n\r\n         10025         12.000         145.50\r\n"
            "         10025          3.000         145.50\r\n");
}

TEST_P(SendTest, ChecksRefuseBeforeAnythingIsWritten) {
  int32_t good = NewOrder();
  int32_t unknownCustomer = NewOrder(555);
  doc->SelectOrder(0);
  doc->SetCustomer(0);
  doc->StoreLine("10025", 1, 1);
  int32_t noCustomer = doc->GetCurrentOrderIndex();
  NardRec noLines = Header(good);
  noLines.lineCount = 0;
  int32_t free = NewOrder();
  doc->DeleteLine(1);
  doc->Nard().WriteOrderHeader(free, noLines);  // a header that claims no lines

  struct Case { int32_t index; const char* message; MsgIcon icon; };
  const Case cases[] = {
      {0, "Narudžbina nije poslata jer nije definisana!", MsgIcon::Exclamation},
      {999, "Narudžbina nije poslata jer nije definisana!", MsgIcon::Exclamation},
      {noCustomer, "Narudžbina nije poslata jer nije uneta šifra kupca!", MsgIcon::Exclamation},
      {unknownCustomer, "Narudžbina nije poslata jer nema kupca sa tom šifrom!", MsgIcon::Exclamation},
      {free, "Narudžbina nije poslata jer nema unete ni jedne stavke.", MsgIcon::None},
  };
  for (const Case& c : cases) {
    ui.shown.clear();
    EXPECT_FALSE(doc->SendOrder(c.index)) << c.message;
    ASSERT_EQ(ui.shown.size(), 1u) << c.message;
    EXPECT_EQ(U8(ui.shown[0].text), c.message);
    EXPECT_EQ(ui.shown[0].icon, c.icon) << c.message;
  }
  EXPECT_EQ(server.ConnectionCount(), 0);
  EXPECT_EQ(ui.waitBegins, 0);
  EXPECT_TRUE(NoTextFiles());
}

// A value too wide for its fixed field in the file is refused up front.
TEST_P(SendTest, ValuesThatDoNotFitTheFileAreRefused) {
  int32_t order = NewOrder();
  doc->SetDelivery(9);  // the tenth option: "D:10" would not be one digit
  EXPECT_FALSE(doc->SendOrder(order));
  EXPECT_EQ(ui.Texts(),
            std::vector<std::string>{"Narudžbina nije poslata jer redni broj dostave ima više od 1 znaka!"});
  EXPECT_EQ(server.ConnectionCount(), 0);
  EXPECT_EQ(Header(order).number, 0);
  EXPECT_EQ(StoredNextOrderNo(), 345);
}

TEST_P(SendTest, AllHeaderLinesAndTheRemarkOfAnotherOrder) {
  TrelanCfgRec central;
  central.orderFileLines = TrelanCfgRec::kAllHeaderLines;
  PutField(central.deliveryOptions, sizeof central.deliveryOptions, "Lično;Kombi");
  test::WriteTrelanCfg(dir.path(), central);
  int32_t order = NewOrder();
  doc->SetRemark(u"Hitno\nposle 10h");
  int32_t other = NewOrder();
  doc->SetRemark(u"Druga");
  ASSERT_NE(order, other);
  EXPECT_TRUE(doc->SendOrder(order));
  EXPECT_EQ(server.ReadFile("pub/orders/01200345.txt"),
            "O:  12\r\nI:Petar\r\nS:    1043\r\nR:  15\r\nD:2\r\nN:Kombi\r\nK:Hitno posle 10h\r\n\r\n"
            "         10025         12.000\r\n");
  EXPECT_EQ(U8(doc->GetRemark()), "Druga");  // the current order's remark is untouched

  // The current order's remark goes out as it is stored: a line break in it
  // would end the K line early.
  doc->SetRemark(u"Druga\nlinija");
  EXPECT_TRUE(doc->SendOrder(other));
  std::string sent = server.ReadFile("pub/orders/01200346.txt");
  EXPECT_NE(sent.find("\r\nK:Druga linija\r\n\r\n"), std::string::npos) << sent;
}

// The N line carries the option's text and the D line its number, each by
// its own bit: either comes without the other.
TEST_P(SendTest, DeliveryTextAndNumberEachByTheirOwnBit) {
  struct Case {
    int32_t lines;
    const char* file;
  } cases[] = {
      {TrelanCfgRec::kDeliveryNameLine, "N:Kombi\r\n\r\n         10025         12.000\r\n"},
      {TrelanCfgRec::kDeliveryLine, "D:2\r\n\r\n         10025         12.000\r\n"},
      {TrelanCfgRec::kOprCodeLine | TrelanCfgRec::kDeliveryNameLine,
       "O:  12\r\nN:Kombi\r\n\r\n         10025         12.000\r\n"},
  };
  int32_t orderNo = 345;
  for (const Case& c : cases) {
    TrelanCfgRec central;
    central.orderFileLines = c.lines;
    PutField(central.deliveryOptions, sizeof central.deliveryOptions, "Lično;Kombi");
    test::WriteTrelanCfg(dir.path(), central);
    int32_t order = NewOrder();
    ASSERT_TRUE(doc->SendOrder(order)) << c.lines;
    EXPECT_EQ(server.ReadFile("pub/orders/01200" + std::to_string(orderNo++) + ".txt"), c.file) << c.lines;
  }
}

TEST_P(SendTest, AnOrderOlderThanTheSentPeriodIsPurgedAfterItsSend) {
  theCfg.local.keepSent = 0;
  theCfg.SaveLocal();
  int32_t order = NewOrder();
  ui.now += 5;
  EXPECT_TRUE(doc->SendOrder(order));
  EXPECT_EQ(doc->ListOrders(true, true), 0);
  EXPECT_EQ(doc->GetCurrentOrderIndex(), 0);
}

// A send interrupted at any of its writes (the process stopped, or the
// power cut so that what was not flushed is lost) and then repeated leaves
// the order on the server exactly once, under the number the order keeps;
// the next order gets a number of its own and a file of its own.
TEST_P(SendTest, ARepeatedSendAfterAnInterruptionDeliversTheOrderOnce) {
  auto serverFiles = [&] {
    std::map<std::string, std::string> out;
    if (!server.Exists(kOrders)) return out;
    for (const auto& e : std::filesystem::directory_iterator(server.HostPath(kOrders)))
      out[e.path().filename()] = test::ReadFileBytes(e.path());
    return out;
  };
  const std::string fileA = "O:  12\r\nS:    1043\r\nR:  15\r\nD:2\r\n\r\n         10025         12.000         145.50\r\n";
  const std::string fileB = "O:  12\r\nS:    1043\r\nR:  15\r\nD:2\r\n\r\n         10025          3.000         145.50\r\n";
  // One send, counted: how many changes of the device's files it makes.
  int writes = 0;
  {
    int32_t order = NewOrder();
    faults::Reset();
    faults::StopAfterWrite(0, faults::StopMode::Freeze);
    ASSERT_TRUE(doc->SendOrder(order));
    writes = faults::WriteCount();
    faults::Reset();
  }
  ASSERT_GT(writes, 3);
  int points = 0;
  for (faults::StopMode mode : {faults::StopMode::Freeze, faults::StopMode::PowerCut}) {
    for (int n = 1; n <= writes; ++n) {
      SCOPED_TRACE(testing::Message() << (mode == faults::StopMode::Freeze ? "stop" : "power cut")
                                      << " after change " << n << " of " << writes);
      test::ScratchFolder runDir;
      test::ScriptedUi runUi;
      std::filesystem::remove_all(server.HostPath(kOrders));
      Prepare();
      int32_t a = NewOrder();
      faults::Reset();
      const bool stopped = test::StopsAfter(n, mode, [&] { doc->SendOrder(a); });
      doc.reset();
      faults::Reset();
      ASSERT_TRUE(stopped);
      ++points;

      // The program starts again; the operator sends the order again (and
      // confirms, should it show as sent), then the next one.
      theCfg.Load();
      doc = std::make_unique<CTrelanDoc>(theCfg);
      runUi.Answer(MsgResult::Yes);
      EXPECT_TRUE(doc->SendOrder(a));
      NardRec ha = Header(a);
      EXPECT_NE(ha.sentAt, 0);
      doc->SelectOrder(0);
      doc->SetCustomer(1043);
      doc->SetPaymentTerm(15);
      doc->SetDelivery(1);
      doc->StoreLine("10025", 3, 145.5);
      int32_t b = doc->GetCurrentOrderIndex();
      EXPECT_TRUE(doc->SendOrder(b));
      NardRec hb = Header(b);
      EXPECT_NE(ha.number, hb.number);
      const std::map<std::string, std::string> expected = {
          {U8(OrderFileName(OrderFileNumber(12, ha.number))), fileA},
          {U8(OrderFileName(OrderFileNumber(12, hb.number))), fileB}};
      EXPECT_EQ(serverFiles(), expected);
      EXPECT_EQ(StoredNextOrderNo(), hb.number + 1);
      EXPECT_TRUE(NoTextFiles(runDir));
      doc.reset();
      if (HasFailure()) break;
    }
  }
  std::printf("send interrupted at %d points\n", points);
}

// A full disk at any write of a send: when the order file cannot be
// written, the send gives its number back (the order and the next number
// as before); at any other write the number the order holds is never one
// the next order could take.
TEST_P(SendTest, AFullDiskDuringASendNeverHandsANumberOutTwice) {
  int32_t order = NewOrder();
  faults::Reset();
  faults::StopAfterWrite(0, faults::StopMode::Freeze);
  ASSERT_TRUE(doc->SendOrder(order));  // counts the changes of one send
  const int writes = faults::WriteCount();
  faults::Reset();
  int orderFileFailures = 0;
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE("disk full at write " + std::to_string(n));
    test::ScratchFolder runDir;
    test::ScriptedUi runUi;
    std::filesystem::remove_all(server.HostPath(kOrders));
    Prepare();
    int32_t a = NewOrder();
    const NardRec start = Header(a);
    faults::FailNth(faults::Op::Write, n, CFileException::diskFull);
    std::u16string failedFile;
    try {
      doc->SendOrder(a);
    } catch (const CFileException& e) {
      failedFile = e.fileName;
    } catch (const MFileException& e) {
      failedFile = e.fileName;
    }
    faults::Reset();
    if (failedFile.ends_with(u".txt")) {
      ++orderFileFailures;
      EXPECT_FALSE(server.Exists(kOrders) && !std::filesystem::is_empty(server.HostPath(kOrders)));
      EXPECT_EQ(Header(a), start);
      EXPECT_EQ(StoredNextOrderNo(), 345);
      EXPECT_TRUE(NoTextFiles(runDir));
    }
    const NardRec h = Header(a);
    if (h.number != 0) {
      EXPECT_GT(StoredNextOrderNo(), h.number);
    }
    doc.reset();
  }
  EXPECT_EQ(orderFileFailures, 1);
}

// A mistyped orders folder is not made on the server: the send fails with
// the folder named, and the order keeps nothing of the attempt.
TEST_P(SendTest, AMissingOrdersFolderIsNotMadeAndSaysWhichFolder) {
  int32_t order = NewOrder();
  NardRec before = Header(order);
  SetFieldText(theCfg.local.ftpOrderFolder, u"pub/ordres");
  theCfg.SaveLocal();
  EXPECT_FALSE(doc->SendOrder(order));
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_NE(U8(ui.shown[0].text)
                .find("\nFolder narudžbina ne postoji na serveru: proverite Ftp folder narudžbina."),
            std::string::npos)
      << U8(ui.shown[0].text);
  EXPECT_EQ(ui.Texts()[1], "Nije uspelo slanje narudžbine.");
  EXPECT_EQ(server.CommandCount("MKD"), 0);
  EXPECT_FALSE(server.Exists("pub/ordres"));
  EXPECT_EQ(Header(order), before);
  EXPECT_EQ(StoredNextOrderNo(), 345);
  EXPECT_TRUE(NoTextFiles());
}

// The server answers 226 but keeps nothing, or only the first 111 bytes: the
// order is not sent, keeps its number (the server may hold a part under its
// name), and the resend overwrites the file whole.
TEST_F(MisbehavingSendTest, AFileTheServerDoesNotHoldWholeIsNotSent) {
  for (const char* misbehave : {"empty_first", "cut_first", "no_size,cut_first"}) {
    SCOPED_TRACE(misbehave);
    server.misbehave = misbehave;
    std::string why;
    ASSERT_TRUE(server.Start(ServerKind(), &why)) << why;
    test::UseServer(theCfg.local, server);
    theCfg.SaveLocal();
    ui.shown.clear();
    int32_t order = NewOrder();
    EXPECT_FALSE(doc->SendOrder(order));
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_NE(U8(ui.shown[0].text).find("\nServer nije primio ceo fajl: pokušajte ponovo."), std::string::npos)
        << U8(ui.shown[0].text);
    const int32_t number = Header(order).number;
    EXPECT_NE(number, 0);
    EXPECT_EQ(Header(order).sentAt, 0);
    EXPECT_TRUE(NoTextFiles());

    EXPECT_TRUE(doc->SendOrder(order));
    EXPECT_EQ(Header(order).number, number);
    EXPECT_NE(Header(order).sentAt, 0);
    const std::string name = "pub/orders/" + U8(OrderFileName(OrderFileNumber(12, number)));
    const std::string held = server.ReadFile(name);
    EXPECT_TRUE(held.rfind("O:  12\r\n", 0) == 0 && held.ends_with("\r\n")) << held;
  }
}

// Each send writes its line into the sync log: the file name, the result and
// for a failure the report the operator saw; never the password.
TEST_P(SendTest, EachSendWritesItsLineIntoTheSyncLog) {
  int32_t order = NewOrder();
  ASSERT_TRUE(doc->SendOrder(order));
  SetFieldText(theCfg.local.ftpPassword, u"pogrešna-" + server.password());
  theCfg.SaveLocal();
  int32_t second = NewOrder();
  EXPECT_FALSE(doc->SendOrder(second));
  const std::string log = test::ReadFileBytes(dir.File("trelan.log"));
  std::vector<std::string> lines;
  for (size_t at = 0; at < log.size();) {
    size_t nl = log.find('\n', at);
    lines.push_back(log.substr(at, nl - at));
    at = nl == std::string::npos ? log.size() : nl + 1;
  }
  ASSERT_EQ(lines.size(), 2u) << log;
  EXPECT_NE(lines[0].find("\tsend\tok\t01200345.txt"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\tsend\tfailed\t01200346.txt\tFTP greška: / Nije uspelo logovanje na ftp server. / Server "
                          "je odbio prijavu: proverite korisnika i lozinku."),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(log.find(server.passwordUtf8()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, SendTest,
                         ::testing::Values(FtpServer::Kind::pyftpdlib, FtpServer::Kind::vsftpd),
                         [](const auto& server) { return std::string(FtpServer::Name(server.param)); });

}  // namespace
}  // namespace trelan
