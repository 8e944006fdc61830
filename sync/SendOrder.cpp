// Sending one stored order: check it, give it its number (on the first send:
// the next order number, which advances in "Local.cfg"), write it as an
// 8-bit text file in the program folder, upload that file into the server's
// orders folder, delete it, and record the send (the sent time). A send
// that fails before its file could reach the server gives the number back.
#include <vector>

#include "data/CfgFiles.h"
#include "data/OrderNumbers.h"
#include "ftp/FtpSession.h"
#include "platform/CFile.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "sync/FtpConnect.h"
#include "sync/OrderFile.h"
#include "sync/SyncLog.h"
#include "sync/TrelanDoc.h"

namespace trelan {
namespace {

bool Refuse(const std::u16string& text, MsgIcon icon = MsgIcon::Exclamation) {
  ShowMessage(text, MsgButtons::Ok, icon);
  return false;
}

// Creates (or truncates) the file and writes bytes. A failure removes what
// was written and passes the file exception on.
void WriteLocalFile(const std::u16string& path, const std::string& bytes) {
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error)) throw error;
  try {
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.Close();
  } catch (const CException&) {
    file.Abort();
    if (CFile::Exists(path)) {
      try {
        CFile::Remove(path);
      } catch (const CException&) {
      }
    }
    throw;
  }
}

}  // namespace

bool CTrelanDoc::SendOrder(int32_t i) {
  NardRec header;
  if (!nard_.ReadOrderHeader(i, &header))
    return Refuse(u"Narudžbina nije poslata jer nije definisana!");
  if (header.customer == 0) return Refuse(u"Narudžbina nije poslata jer nije uneta šifra kupca!");
  KupacRec customer;
  if (kupac_.FindInto(header.customer, &customer) == 0)
    return Refuse(u"Narudžbina nije poslata jer nema kupca sa tom šifrom!");
  if (header.lineCount == 0)
    return Refuse(u"Narudžbina nije poslata jer nema unete ni jedne stavke.", MsgIcon::None);

  const LocalCfgRec& local = cfg_.local;
  const int32_t orderNo = header.number != 0 ? header.number : local.nextOrderNo;

  // The file is the contract with the server: a value that does not fit
  // its fixed field is refused here, before anything is written or asked.
  OrderFileData data;
  data.fileLines = cfg_.trelan.orderFileLines;
  data.linePrices = cfg_.trelan.orderLinePrices != 0;
  data.oprCode = local.oprCode;
  data.oprName = FieldText(local.oprName);
  data.customerCode = customer.code;
  data.term = header.term;
  data.delivery = header.delivery;
  if (data.fileLines & TrelanCfgRec::kDeliveryNameLine) data.deliveryName = GetDeliveryName(header.delivery);
  if (data.fileLines & TrelanCfgRec::kRemarkLine) data.remark = StoredRemark(i);
  for (int32_t n = 1; n <= header.lineCount; ++n) {
    ItemRec line;
    if (!nard_.ReadLine(i, n, &line)) continue;
    data.lines.push_back({GetField(line.code, ItemRec::kCodeWidth), line.qty, line.price});
  }
  std::string bytes;
  std::optional<std::u16string> refusal = CheckOrderFileNumber(local.oprCode, orderNo);
  if (!refusal) refusal = FormatOrderFile(data, &bytes);
  if (refusal) return Refuse(*refusal);

  // Sent before: its sent time is set. An order that has a number but no
  // sent time was interrupted during a send; sending it again is what
  // finishes that send.
  if (header.sentAt != 0 &&
      ShowMessage(WithOrderName(u"Narudžbina je već poslata!\nPonovno slanje naružbine raditi samo uz saglasnost "
                                u"administratora!\nPoslati narudžbinu ponovo?",
                                i),
                  MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes)
    return false;

  CWaitCursor wait;
  const std::u16string folder = MFile::ProgramFolder();
  const std::u16string name = OrderFileName(OrderFileNumber(local.oprCode, orderNo));

  // The order takes its number before its file can reach the server, so
  // that whatever interrupts the send, sending it again uploads it under
  // the same name and the server's copy is replaced, never doubled. The
  // next number is stored first: an interruption between the two skips a
  // number but never hands one number to two orders.
  const bool takesNumber = header.number == 0;
  const int32_t nextAfter = WrapOrderNumber(orderNo + 1);
  if (takesNumber) {
    cfg_.SetNextOrderNo(orderNo + 1);
    header.number = orderNo;
    nard_.WriteOrderHeader(i, header);
    RefreshCurrent(i);
  }
  // A send that failed before anything could reach the server gives the
  // number back, as if it had never been taken: the order first, then the
  // next number (so an interruption between them only skips the number).
  auto giveBack = [&] {
    if (!takesNumber) return;
    header.number = 0;
    nard_.WriteOrderHeader(i, header);
    RefreshCurrent(i);
    if (cfg_.local.nextOrderNo == nextAfter) cfg_.SetNextOrderNo(orderNo);
  };

  SyncLogEntry log(folder, "send", name);
  try {
    WriteLocalFile(MFile::JoinPath(folder, name), bytes);
  } catch (const CException& e) {
    log.Fail(e.ErrorMessage());
    giveBack();
    throw;
  }

  bool sent = false;
  bool mayHaveArrived = false;
  try {
    // The network half gets copies of what it needs: in the window it runs
    // on a worker thread.
    const FtpSettings settings = FtpSettings::Of(local);
    RunTransfer([&] {
      FtpSession session;
      ConnectWith(session, settings);
      Progress step;
      step.what = u"Slanje narudžbine…";
      Ui().ReportProgress(step);
      try {
        // Only into the folder that exists: a mistyped folder must not be
        // made on the server, where nobody would look for the order.
        session.PutFiles(MPath(folder), MPath(settings.orderFolder, MPath::kServerSeparator), {name}, false);
      } catch (const CFTPException&) {
        mayHaveArrived = session.UploadMayHaveArrived();
        throw;
      }
    });
    sent = true;
  } catch (const CFTPException& caught) {
    CFTPException e = caught;
    if (e.reason == CFTPException::folderMissing) e.reason = CFTPException::orderFolderMissing;
    wait.Restore();
    if (e.reason == CFTPException::cancelled) log.Cancelled();
    else log.Fail(e.ErrorMessage());
    e.ReportError();
  } catch (...) {
    // Anything else ends the command, but the local file goes all the same.
    try {
      throw;
    } catch (const CException& e) {
      log.Fail(e.ErrorMessage());
    } catch (...) {
    }
    try {
      MFile::RemoveIn(folder, name);
    } catch (const CException&) {
    }
    throw;
  }
  MFile::RemoveIn(folder, name);

  if (sent) {
    header.sentAt = CurrentTime();
    nard_.WriteOrderHeader(i, header);
    RefreshCurrent(i);
    log.Ok();
  } else if (!mayHaveArrived) {
    // An upload broken off in the middle may have left the file on the
    // server: the order keeps its number, so that the next order cannot
    // replace that file and sending this one again replaces it instead.
    giveBack();
  }
  PurgeOldOrders();
  wait.Restore();
  if (sent) ShowMessage(u"Narudžbina je uspešno poslata.");
  else ShowMessage(u"Nije uspelo slanje narudžbine.", MsgButtons::Ok, MsgIcon::Exclamation);
  return sent;
}

}  // namespace trelan
