// Sending one stored order: check it, write it as an 8-bit text file in the
// program folder, upload that file into the server's orders folder, delete
// it, and record the send (sent time; on the first send the order number,
// and the next order number in "Local.cfg").
#include <vector>

#include "data/CfgFiles.h"
#include "ftp/FtpSession.h"
#include "platform/CFile.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "sync/OrderFile.h"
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
  if (i < 1 || !nard_.ReadOrderHeader(i, &header) || header.created == 0)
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

  if (header.number != 0 &&
      ShowMessage(u"Narudžbina je već poslata!\nPonovno slanje naružbine raditi samo uz saglasnost "
                  u"administratora!\nPoslati narudžbinu ponovo?",
                  MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes)
    return false;

  CWaitCursor wait;
  const std::u16string folder = MFile::ProgramFolder();
  const std::u16string name = OrderFileName(OrderFileNumber(local.oprCode, orderNo));
  WriteLocalFile(MFile::JoinPath(folder, name), bytes);

  bool sent = false;
  try {
    FtpSession session;
    session.Connect(FieldText(local.ftpAddress), FieldText(local.ftpUser), FieldText(local.ftpPassword), 1,
                    local.ftpPort);
    session.PutFiles(MPath(folder), MPath(FieldText(local.ftpOrderFolder), MPath::kServerSeparator), {name});
    sent = true;
  } catch (const CFTPException& e) {
    wait.Restore();
    e.ReportError();
  } catch (...) {
    // Anything else ends the command, but the local file goes all the same.
    try {
      MFile::RemoveIn(folder, name);
    } catch (const CException&) {
    }
    throw;
  }
  MFile::RemoveIn(folder, name);

  if (sent) {
    header.sentAt = CurrentTime();
    if (header.number == 0) {
      header.number = orderNo;
      // The next number is stored before the order takes this one, so an
      // interruption between the two can skip a number but never hand the
      // same number to two orders.
      cfg_.SetNextOrderNo(orderNo + 1);
    }
    nard_.WriteOrderHeader(i, header);
    RefreshCurrent(i);
  }
  PurgeOldOrders();
  wait.Restore();
  if (sent) ShowMessage(u"Narudžbina je uspešno poslata.");
  else ShowMessage(u"Nije uspelo slanje narudžbine.", MsgButtons::Ok, MsgIcon::Exclamation);
  return sent;
}

}  // namespace trelan
