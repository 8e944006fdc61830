#include "sync/TrelanDoc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "data/CfgFiles.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "sync/UpdateSeries.h"
#include "sync/ZipExtract.h"

namespace trelan {
namespace {

// The text of the first record line numbered r in the UTF-16 LE units of
// "Rem.dat" (U+0001 number U+0002 text, lines ended by U+000A, the records
// ended by the first empty line); empty when there is none.
std::u16string FindRemark(const std::string& bytes, int32_t r) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  size_t start = 0;
  while (start < units.size()) {
    size_t end = units.find(u'\n', start);
    if (end == std::u16string::npos) end = units.size();
    if (end == start) break;
    std::u16string_view line(units.data() + start, end - start);
    size_t mark = line.find(u'\x02');
    if (line[0] == u'\x01' && mark != std::u16string_view::npos) {
      int64_t number = 0;
      size_t i = 1;
      for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9' && number <= INT32_MAX; ++i)
        number = number * 10 + (line[i] - u'0');
      if (number == r && i == mark) return std::u16string(line.substr(mark + 1));
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

CTrelanDoc::CTrelanDoc()
    : nard_(u""), roba_(MFile::ProgramFolder()), kupac_(MFile::ProgramFolder()) {}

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

void CTrelanDoc::FormatOrderRow(int row) {
  nard_.FormatOrderRow(row);
  kupac_.FindAndLoad(nard_.RowCustomer());
  kupac_.FormatTexts();
}

void CTrelanDoc::FormatLineRow(int32_t n) {
  nard_.FormatLineRow(n);
  std::string code = WideToAnsi(nard_.CodeText());
  if (code.size() > ItemRec::kCodeWidth - 1) code.resize(ItemRec::kCodeWidth - 1);
  roba_.FindAndLoad(code.c_str());
  roba_.FormatTexts();
}

void CTrelanDoc::DeleteOrder(int32_t i) {
  if (ShowMessage(u"Obrisati narudžbinu?", MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes) return;
  // An index past the end or a free record is no order: nothing to delete.
  NardRec header;
  if (i < 1 || !nard_.ReadOrderHeader(i, &header) || header.created == 0) return;
  nard_.DeleteOrder(i);
  if (i == nard_.GetCurrentOrderIndex()) nard_.SelectOrder(0);
}

void CTrelanDoc::PurgeOldOrders() {
  if (nard_.PurgeOld(theCfg.UnsentKeepSeconds(), theCfg.SentKeepSeconds())) nard_.SelectOrder(0);
}

std::u16string CTrelanDoc::GetDeliveryName(int32_t index) const { return theCfg.DeliveryItem(index); }

void CTrelanDoc::ExtractArchive(const std::u16string& name) {
  if (!IsSafeListingName(name)) return;
  std::u16string folder = MFile::ProgramFolder();
  ExtractZip(folder + name, folder);
}

std::u16string CTrelanDoc::StoredRemark(int32_t r) const {
  if (r == nard_.GetCurrentOrderIndex()) return nard_.RemarkText();
  if (r < 1) return {};
  // The orders store holds "Rem.dat" open for itself; its rewrites replace
  // the file whole (a renamed temporary), so reading it beside the store
  // sees either the old or the new contents.
  std::string host = HostPath(MFile::JoinPath(MFile::ProgramFolder(), RemTable::kFileName));
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return FindRemark(bytes, r);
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
