#include "sync/TrelanDoc.h"

#include <cstring>

#include "data/CfgFiles.h"
#include "ftp/FtpSession.h"
#include "platform/Clock.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "sync/Temporaries.h"
#include "sync/UpdateSeries.h"
#include "sync/ZipExtract.h"

namespace trelan {

CTrelanDoc::CTrelanDoc(CfgFiles& cfg)
    : cfg_(cfg), nard_(MFile::ProgramFolder(), true), roba_(MFile::ProgramFolder()), kupac_(MFile::ProgramFolder()) {
  // The tables are ours now, so no other run of the program is at work in
  // the folder: what a killed run left behind can go.
  RemoveStaleTemporaries(MFile::ProgramFolder());
}

void CTrelanDoc::SelectOrder(int32_t i) { nard_.SelectOrder(i); }

int32_t CTrelanDoc::StoreLine(const char* code, double qty, double price) {
  nard_.SetLineCode(code);
  nard_.SetLineQty(qty);
  nard_.SetLinePrice(price);
  return nard_.StoreLine();
}

void CTrelanDoc::LoadLine(int32_t n, char* code, double* qty, double* price) {
  nard_.LoadLine(n);
  const ItemRec& line = nard_.WorkingLine();
  std::memcpy(code, line.code, ItemRec::kCodeWidth);
  *qty = line.qty;
  *price = line.price;
}

void CTrelanDoc::DeleteLine(int32_t n) {
  nard_.LoadLine(n);
  nard_.DeleteLine();
}

namespace {

// The goods code of a line's code text, as the goods table looks it up.
std::string GoodsCodeOf(const std::u16string& codeText) {
  std::string code = WideToAnsi(codeText);
  if (code.size() > ItemRec::kCodeWidth - 1) code.resize(ItemRec::kCodeWidth - 1);
  return code;
}

}  // namespace

OrderListRow CTrelanDoc::OrderRowAt(int row) const {
  OrderListRow r;
  r.order = nard_.RowTextsAt(row);
  r.customer = kupac_.TextsForCode(r.order.customer);
  return r;
}

OrderLineRow CTrelanDoc::LineRowAt(int32_t n) const {
  OrderLineRow r;
  r.line = nard_.LineTextsAt(n);
  r.goods = roba_.TextsForCode(GoodsCodeOf(r.line.code).c_str());
  return r;
}

std::u16string CTrelanDoc::OrderName(int32_t i) {
  NardRec h;
  if (!nard_.ReadOrderHeader(i, &h)) return {};
  std::u16string text = h.number != 0 ? u"Br. " + WFormat("%d", h.number) : u"Od " + FormatLocalTime(h.created);
  if (h.customer == 0) return text + u", bez kupca";
  text += u", " + WFormat("%d", h.customer);
  std::u16string name = kupac_.TextsForCode(h.customer).lines[0];
  while (!name.empty() && name.back() == u' ') name.pop_back();
  if (!name.empty()) text += u" " + name;
  return text;
}

std::u16string CTrelanDoc::WithOrderName(const std::u16string& question, int32_t i) {
  std::u16string name = OrderName(i);
  return name.empty() ? question : question + u"\n" + name;
}

void CTrelanDoc::DeleteOrder(int32_t i) {
  if (ShowMessage(WithOrderName(u"Obrisati narudžbinu?", i), MsgButtons::YesNo, MsgIcon::Question) !=
      MsgResult::Yes)
    return;
  // An index past the end or a free record is no order: nothing to delete.
  if (!IsOrder(i)) return;
  nard_.DeleteOrder(i);
  if (i == nard_.GetCurrentOrderIndex()) nard_.SelectOrder(0);
}

bool CTrelanDoc::IsOrder(int32_t i) const {
  NardRec header;
  return nard_.ReadOrderHeader(i, &header);
}

void CTrelanDoc::PurgeOldOrders() {
  if (nard_.PurgeOld(cfg_.UnsentPurgeSeconds(), cfg_.SentPurgeSeconds())) nard_.SelectOrder(0);
}

std::u16string CTrelanDoc::GetDeliveryName(int32_t index) const { return cfg_.DeliveryItem(index); }

void CTrelanDoc::ExtractArchive(const std::u16string& name) {
  if (!IsSafeListingName(name)) return;
  std::u16string folder = MFile::ProgramFolder();
  // An update archive is unpacked while the customers and goods tables stay
  // open (only a base archive closes them first): a data or index file of
  // theirs in it would be left out on a device that locks open files, and
  // here it would leave the tables writing to the replaced files.
  std::vector<std::u16string> heldOpen;
  if (!ParseArchiveName(name).base)
    heldOpen = {KupacTable::kDataName, KupacTable::kIndexName, RobaTable::kDataName, RobaTable::kIndexName};
  // A table file of the archive must be one its table can take; a huge one
  // would otherwise replace the table with millions of empty records.
  const std::vector<RecordFileRule> tableFiles = {
      {KupacTable::kDataName, KupacRec::kSize, kMaxTableRecords},
      {KupacTable::kUpdName, KupacUpdRec::kSize, kMaxTableRecords},
      {RobaTable::kDataName, RobaRec::kSize, kMaxTableRecords},
      {RobaTable::kUpdName, RobaUpdRec::kSize, kMaxTableRecords},
  };
  // Every other entry is bounded by its kind: the company settings are
  // exactly their record, the FTP connection's trusted certificates a file
  // of kTrustFileCap bytes at most, and a file the device does not read
  // kOtherEntryCap bytes at most. One entry beyond its bound refuses the
  // archive, naming the entry.
  EntryRules rules;
  rules.recordFiles = tableFiles;
  rules.fixedFiles = {{u"Trelan.cfg", {static_cast<uint64_t>(TrelanCfgRec::kSize)}}};
  rules.cappedFiles = {{FtpSession::kTrustFileName, kTrustFileCap}};
  rules.otherCap = kOtherEntryCap;
  ExtractResult r = ExtractZip(folder + name, folder, heldOpen, rules);
  if (r.cause) throw MFileException(r.cause, r.causeName.empty() ? name : r.causeName);
}

std::u16string CTrelanDoc::StoredRemark(int32_t r) {
  if (r != nard_.GetCurrentOrderIndex()) return nard_.RemarkOf(r);
  // The working text still holds the line feeds that the remarks store
  // turned into blanks; the order file takes the text as stored, so that a
  // line break never ends the K line early.
  std::u16string text = nard_.RemarkText();
  for (char16_t& c : text)
    if (c == u'\n') c = u' ';
  return text;
}

void CTrelanDoc::RefreshCurrent(int32_t r) {
  if (r == 0 || r != nard_.GetCurrentOrderIndex()) return;
  // The working line holds nothing that is not stored yet (StoreLine copies
  // its values in just before storing), so loading it again restores it.
  int32_t lineNo = nard_.WorkingLine().lineNo;
  nard_.SelectOrder(r);
  if (lineNo != 0) nard_.LoadLine(lineNo);
}

}  // namespace trelan
