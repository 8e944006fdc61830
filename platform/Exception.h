// The exception family of the program: CException and the platform's file
// exception CFileException. Exceptions are thrown by value and caught by
// reference; a handler reports one with ReportError.
#pragma once

#include <cstdint>
#include <string>

namespace trelan {

// Box styles understood by ReportError (a subset of the message box styles).
enum : unsigned { MB_OK = 0 };

class CException {
public:
  CException() = default;
  // Thrown by value and caught by reference: copied as a value is.
  CException(const CException&) = default;
  CException& operator=(const CException&) = default;
  virtual ~CException() = default;

  // Writes the report text into buf (at most maxLen - 1 units, always
  // terminated; nothing when buf is null or maxLen <= 0). Sets *helpContext
  // when it is given. Returns true when the exception has a text.
  virtual bool GetErrorMessage(char16_t* buf, int maxLen, unsigned* helpContext = nullptr) const;

  // Shows the text of GetErrorMessage (up to 511 units) in a message box with
  // an OK button. Returns the button pressed.
  virtual int ReportError(unsigned style = MB_OK, unsigned messageId = 0) const;

  // The whole report text (as GetErrorMessage writes it into 512 units).
  std::u16string ErrorMessage() const;
};

// The platform's file exception: a cause 0..14 and the file's name.
class CFileException : public CException {
public:
  enum Cause : int32_t {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  CFileException() = default;
  CFileException(int32_t fileCause, std::u16string path, int error = 0)
      : cause(fileCause), osError(error), fileName(std::move(path)) {}

  bool GetErrorMessage(char16_t* buf, int maxLen, unsigned* helpContext = nullptr) const override;

  int32_t cause = none;
  int osError = 0;
  std::u16string fileName;  // the file's full path as it was opened
};

// Copies text into buf as GetErrorMessage does: at most maxLen - 1 units,
// always terminated, nothing when buf is null or maxLen <= 0.
void CopyMessage(const std::u16string& text, char16_t* buf, int maxLen);

// Maps an errno value onto the file exception's causes 0..14.
int32_t CauseFromErrno(int err);

}  // namespace trelan
