// CFTPException: the exception of every failure of an FTP session. It holds
// an error code 0..9 (the index into the fixed message table) and the name
// of the server or device path the failed step worked on (empty when the
// step has none). Thrown by value, caught by reference.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Exception.h"

namespace trelan {

class CFTPException : public CException {
public:
  enum Code : int32_t {
    noInternet = 0,        // "Ne postoji internet veza."
    sessionOpen = 1,       // "Postoji već otvorena FTP sesija."
    noConnection = 2,      // "Ne postoji ftp konekcija."
    loginFailed = 3,       // "Nije uspelo logovanje na ftp server."
    downloadFailed = 4,    // "Nije uspeo download."
    uploadFailed = 5,      // "Nije uspeo upload."
    makeFolderFailed = 6,  // "Nije uspelo kreiranje foldera."
    deleteFileFailed = 7,  // "Nije uspelo brisanje fajla." (the office's delete, rename and move)
    deleteFolderFailed = 8,  // reserved
    changeFolderFailed = 9,  // "Nije uspela promena tekućeg foldera."
  };

  // What went wrong on the way, as the operator can act on it; shown as a
  // line of its own under the code's message (Reason's text).
  enum Reason : int32_t {
    noReason = 0,
    hostNotFound = 1,       // the address names no server
    noAnswer = 2,           // nothing answers at address:port in time
    connectionRefused = 3,  // the machine refuses connections on the port
    loginRefused = 4,       // the server refused the user or the password
    dataFolderMissing = 5,  // the database folder is not on the server
    orderFolderMissing = 6, // the orders folder is not on the server
    stalled = 7,            // the transfer stopped moving, or took too long
    incomplete = 8,         // the server does not hold the file whole
    cancelled = 9,          // the operator pressed "Otkaži"
    folderMissing = 10,     // a server folder that is not there (which one
                            // is known to the caller: dataFolderMissing or
                            // orderFolderMissing)
  };

  // The cause of a failure of the encrypted connection, shown as a line of
  // its own under the message; noCause when there is none.
  enum Cause : int32_t {
    noCause = 0,
    tlsUnavailable = 1,    // the server offers no encrypted connection
    certUntrusted = 2,     // the certificate is not from a trusted authority
    certNameMismatch = 3,  // the certificate is made out to another name
    certExpired = 4,       // the certificate has expired or is not valid yet
    tlsHandshakeFailed = 5,  // no encrypted connection came about (an outdated
                             // TLS version, or the server broke it off)
  };

  // causeOfFile: the cause (CFileException, 1..14) of a failure of the
  // device's file layer behind the FTP failure, 0 when there was none.
  explicit CFTPException(int32_t code, std::u16string path = std::u16string(), int32_t causeOfFile = 0,
                         int32_t why = noReason)
      : errorCode(code), name(std::move(path)), fileCause(causeOfFile), reason(why) {}

  // The same exception with a cause of the encrypted connection.
  CFTPException& Because(int32_t tlsCause) {
    cause = tlsCause;
    return *this;
  }

  // Writes "FTP greška:\n", then the name and "\n" when there is a name,
  // then the message of the code, then "\n" and the file layer's cause
  // text ("Disk prepunjen.") when there is a file cause, then "\n" and the
  // text of the cause of the encrypted connection when there is one, else
  // "\n" and the reason's text when there is a reason. At most maxLen - 1
  // units, always terminated. Returns true.
  bool GetErrorMessage(char16_t* buf, int maxLen, unsigned* helpContext = nullptr) const override;

  // The fixed message of a code; empty for a code outside 0..9.
  static const char16_t* Message(int32_t code);
  // The text of a cause of the encrypted connection; empty for noCause or
  // an unknown one.
  static const char16_t* CauseText(int32_t cause);
  // The text of a reason, with what to check next; empty for noReason and
  // for a value outside the table.
  static const char16_t* ReasonText(int32_t reason);

  int32_t errorCode;
  std::u16string name;
  int32_t fileCause;
  int32_t cause = noCause;
  int32_t reason = noReason;
};

}  // namespace trelan
