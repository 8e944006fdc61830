/*
 * Turns the numbers held in a CFTPException into the text shown to the operator. Three lookups
 * give fixed texts for the code, the encrypted connection's cause and the reason, and an empty
 * string for a value they do not know. GetErrorMessage joins these with the name and the file
 * layer's cause.
 */
#include "ftp/FtpException.h"

#include "storage/MFileException.h"

namespace trelan {

const char16_t* CFTPException::Message(int32_t code) {
  // Indexed by Code, so the order must follow the enum, and the reserved code 8 needs its entry
  // too. A new last code needs a text here and its name in the check below.
  static const char16_t* const kMessages[] = {
      u"Ne postoji internet veza.",
      u"Postoji već otvorena FTP sesija.",
      u"Ne postoji ftp konekcija.",
      u"Nije uspelo logovanje na ftp server.",
      u"Nije uspeo download.",
      u"Nije uspeo upload.",
      u"Nije uspelo kreiranje foldera.",
      u"Nije uspelo brisanje fajla.",
      u"Nije uspelo brisanje foldera.",
      u"Nije uspela promena tekućeg foldera.",
  };
  if (code < 0 || code > changeFolderFailed) return u"";
  return kMessages[code];
}

const char16_t* CFTPException::CauseText(int32_t cause) {
  switch (cause) {
    case tlsUnavailable:
      return u"Server ne nudi šifrovanu vezu (TLS): proverite adresu ili podešavanje servera.";
    case certUntrusted:
      return u"Sertifikat servera nije od poverljivog izdavaoca: proverite FtpCa.pem u folderu programa.";
    case certNameMismatch:
      return u"Sertifikat servera ne glasi na ovu adresu: upišite adresu iz sertifikata.";
    case certExpired:
      return u"Sertifikat servera je istekao ili još ne važi: proverite datum uređaja i sertifikat servera.";
    case tlsHandshakeFailed:
      return u"Šifrovana veza nije uspostavljena: server mora da nudi TLS 1.2 ili noviji.";
    default:
      return u"";
  }
}

const char16_t* CFTPException::ReasonText(int32_t reason) {
  // The empty first entry keeps each reason at its own index: noReason reads entry 0 and
  // folderMissing entry 10, the last.
  static const char16_t* const kReasons[] = {
      u"",
      u"Server nije pronađen: proverite adresu servera.",
      u"Server ne odgovara: proverite adresu, port i signal.",
      u"Server odbija vezu: proverite adresu, port i signal.",
      u"Server je odbio prijavu: proverite korisnika i lozinku.",
      u"Folder baze podataka ne postoji na serveru: proverite Ftp folder baze podataka.",
      u"Folder narudžbina ne postoji na serveru: proverite Ftp folder narudžbina.",
      u"Veza je prekinuta, prenos je zastao ili traje predugo: proverite signal i pokušajte ponovo.",
      u"Server nije primio ceo fajl: pokušajte ponovo.",
      u"Prenos je otkazan.",
      u"Folder ne postoji na serveru.",
  };
  if (reason < 0 || reason > folderMissing) return u"";
  return kReasons[reason];
}

bool CFTPException::GetErrorMessage(char16_t* buf, int maxLen, unsigned* helpContext) const {
  if (helpContext) *helpContext = 0;
  // For example code 5, name "a.txt" and reason 8 give four lines: the heading, "a.txt", "Nije
  // uspeo upload." and the text for incomplete.
  std::u16string text = u"FTP greška:\n";
  if (!name.empty()) text += name + u"\n";
  text += Message(errorCode);
  if (fileCause != CFileException::none) text += std::u16string(u"\n") + MFileException::CauseText(fileCause);
  // An empty text adds no line. A known cause hides the reason, so certExpired together with
  // stalled shows only the certificate's text.
  if (*CauseText(cause)) text += std::u16string(u"\n") + CauseText(cause);
  else if (*ReasonText(reason)) text += std::u16string(u"\n") + ReasonText(reason);
  CopyMessage(text, buf, maxLen);
  return true;
}

}  // namespace trelan
