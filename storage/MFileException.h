// The storage layer's exception: a cause 0..17 and the name of the file.
// Its report reads "Greška:\n" "Fajl: " name " - " cause text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Exception.h"
#include "platform/Ui.h"

namespace trelan {

class MFileException : public CException {
public:
  // Causes 0..14 are the platform's (CFileException); 15..17 the record layer's.
  enum Cause : int32_t {
    badRecordSize = 15,
    badReadRecordNo = 16,
    badWriteRecordNo = 17,
  };
  // First help identifier of the file errors; the help context is this + cause.
  static constexpr unsigned kHelpBase = 0xF1A0;  // 61856

  // name is the file's name without its folder; it is kept to 255 units.
  MFileException(int32_t cause, const std::u16string& name);

  bool GetErrorMessage(char16_t* buf, int maxLen, unsigned* helpContext = nullptr) const override;

  // The text of a cause ("Disk prepunjen." for 13, …); cause 1's text for
  // a value outside 0..17.
  static const char16_t* CauseText(int32_t cause);

  int32_t cause;
  char16_t fileName[256];
};

// Shows the exception's message with "\n\nPONOVNI POKUŠAJ?" behind it, with
// Yes and No; returns the button pressed.
MsgResult AskRetry(const MFileException& e);

// The name without its folder of a path.
std::u16string BareName(const std::u16string& path);

}  // namespace trelan
