/*
 * Turns a numeric file error and a file name into the Serbian text shown to the user. The
 * constructor stores both, GetErrorMessage joins them with the cause's text, and AskRetry builds
 * its question on that message.
 */
#include "storage/MFileException.h"

#include <algorithm>

namespace trelan {

namespace {
// Indexed directly by cause, so the order of entries must match the cause numbers.
const char16_t* const kCauseTexts[18] = {
    u"Nema geške.",
    u"Greška nije specificirana.",
    u"Fajl nije pronađen.",
    u"Neispravan PATH.",
    u"Previše otvorenih fajlova.",
    u"Nije moguć pristup.",
    u"Neispravan fajl hadnler.",
    u"Nije dozvoljeno brisanje tekućeg foldera.",
    u"Folder prepunjen.",
    u"Greška u pozicioniranju.",
    u"Hradverska greška.",
    u"Zadati režim deljivog pristupa fajlu nije moguć.",
    u"Pristup nije moguć zbog zaključanosti dela fajla.",
    u"Disk prepunjen.",
    u"Pristup izvan fajla.",
    u"Veličina zapisa razlikuje se od očekivane",
    u"Čitanje sloga redni br. manji od 1",
    u"Upis sloga redni br. manji od 1",
};
}  // namespace

MFileException::MFileException(int32_t c, const std::u16string& name) : cause(c) {
  // Stops at 255 so that the terminator still fits in the 256-unit array.
  size_t n = std::min<size_t>(name.size(), 255);
  name.copy(fileName, n);
  fileName[n] = 0;
}

const char16_t* MFileException::CauseText(int32_t c) {
  return (c >= 0 && c <= 17) ? kCauseTexts[c] : kCauseTexts[1];
}

bool MFileException::GetErrorMessage(char16_t* buf, int maxLen, unsigned* helpContext) const {
  std::u16string text = u"Greška:\n";
  text += u"Fajl: ";
  text += fileName;
  text += u" - ";
  text += CauseText(cause);
  CopyMessage(text, buf, maxLen);
  // Cause 13, for example, gives 61856 + 13 = 61869.
  if (helpContext) *helpContext = kHelpBase + static_cast<unsigned>(cause);
  return true;
}

MsgResult AskRetry(const MFileException& e) {
  char16_t buf[255];
  e.GetErrorMessage(buf, 255, nullptr);
  std::u16string text = buf;
  // Added after the 255-unit buffer, so that limit cannot cut the question off.
  text += u"\n\nPONOVNI POKUŠAJ?";
  return Ui().MessageBox(text, kAppCaption, MsgButtons::YesNo, MsgIcon::None);
}

std::u16string BareName(const std::u16string& path) {
  // Either separator counts: "a/b\c.dat" gives "c.dat", and a path ending in one gives an empty
  // name.
  size_t cut = path.find_last_of(u"/\\");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

}  // namespace trelan
