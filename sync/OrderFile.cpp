#include "sync/OrderFile.h"

#include <cmath>

#include "data/CfgFiles.h"
#include "data/OrderNumbers.h"
#include "platform/Text.h"

namespace trelan {
namespace {

constexpr char kEol[] = "\r\n";

// "P:" + value formatted with fmt, when the value's text is exactly width
// bytes wide (the printf width pads shorter values up to it).
bool FixedLine(std::string* out, const char* prefix, const char* fmt, size_t width, long long value) {
  std::string v = Format(fmt, value);
  if (v.size() != width) return false;
  *out += prefix;
  *out += v;
  *out += kEol;
  return true;
}

// A text line's value in the code page, kept on its one line: every control
// character (C0 and C1, DEL, and the Unicode line and paragraph separators)
// becomes a blank, so that no reader, whichever line ends it splits at,
// sees a line the device did not write.
std::string LineText(const std::u16string& text) {
  std::u16string plain = text;
  for (char16_t& c : plain)
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029) c = u' ';
  return WideToAnsi(plain);
}

}  // namespace

std::optional<std::u16string> FormatOrderFile(const OrderFileData& d, std::string* bytes) {
  bytes->clear();
  std::string out;
  const int32_t f = d.fileLines;
  if ((f & TrelanCfgRec::kOprCodeLine) && !FixedLine(&out, "O:", "%4lld", 4, d.oprCode))
    return u"Narudžbina nije poslata jer šifra operatera ima više od 4 znaka!";
  if (f & TrelanCfgRec::kOprNameLine) out += "I:" + LineText(d.oprName) + kEol;
  if ((f & TrelanCfgRec::kCustomerLine) && !FixedLine(&out, "S:", "%8lld", 8, d.customerCode))
    return u"Narudžbina nije poslata jer šifra kupca ima više od 8 znakova!";
  if ((f & TrelanCfgRec::kTermLine) && !FixedLine(&out, "R:", "%4lld", 4, d.term))
    return u"Narudžbina nije poslata jer rok plaćanja ima više od 4 znaka!";
  if ((f & TrelanCfgRec::kDeliveryLine) &&
      !FixedLine(&out, "D:", "%1lld", 1, static_cast<long long>(d.delivery) + 1))
    return u"Narudžbina nije poslata jer redni broj dostave ima više od 1 znaka!";
  if (f & TrelanCfgRec::kDeliveryNameLine) out += "N:" + LineText(d.deliveryName) + kEol;
  if (f & TrelanCfgRec::kRemarkLine) {
    std::string remark = LineText(d.remark);
    if (remark.size() > kMaxRemarkBytes)
      return u"Narudžbina nije poslata jer napomena ima više od 253 znaka!";
    out += "K:" + remark + kEol;
  }
  if (f > 0) out += kEol;

  int n = 0;
  for (const OrderFileLine& line : d.lines) {
    ++n;
    if (!std::isfinite(line.qty) || (d.linePrices && !std::isfinite(line.price)))
      return u"Narudžbina nije poslata jer stavka " + ToWide(n) + u" nema ispravnu količinu ili cenu!";
    std::string code = Format("%14.14s", line.code.c_str());
    std::string qty = Format("%15.3f", line.qty);
    if (qty.size() != 15)
      return u"Narudžbina nije poslata jer količina u stavci " + ToWide(n) + u" ima više od 15 znakova!";
    out += code;
    out += qty;
    if (d.linePrices) {
      std::string price = Format("%15.2f", line.price);
      if (price.size() != 15)
        return u"Narudžbina nije poslata jer cena u stavci " + ToWide(n) + u" ima više od 15 znakova!";
      out += price;
    }
    out += kEol;
  }
  *bytes = std::move(out);
  return std::nullopt;
}

int32_t OrderFileNumber(int32_t oprCode, int32_t orderNo) { return oprCode * kOrderNumbersPerOperator + orderNo; }

std::u16string OrderFileName(int32_t fileNumber) { return WFormat("%08d.txt", fileNumber); }

std::optional<std::u16string> CheckOrderFileNumber(int32_t oprCode, int32_t orderNo) {
  if (oprCode < 0 || oprCode > 999)
    return u"Narudžbina nije poslata jer šifra operatera nije između 0 i 999!";
  if (orderNo < 1 || orderNo > 99999)
    return u"Narudžbina nije poslata jer broj narudžbine nije između 1 i 99999!";
  return std::nullopt;
}

}  // namespace trelan
