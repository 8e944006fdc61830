/*
 * Turns exceptions into text for the operator and errno values into file causes. ReportError asks
 * ErrorMessage, which calls the virtual GetErrorMessage on a fixed buffer, so a derived class
 * changes what is shown by overriding that one method. Both versions here write through
 * CopyMessage, which holds the rule for cutting and terminating. A cause from CauseFromErrno stays
 * within the range the text table covers.
 */
#include "platform/Exception.h"

#include <cerrno>

#include "platform/Ui.h"

namespace trelan {

void CopyMessage(const std::u16string& text, char16_t* buf, int maxLen) {
  if (!buf || maxLen <= 0) return;
  // maxLen is at least 1 here, so the subtraction cannot wrap to a huge size_t. A buffer of 512
  // units takes 511 and its terminator at buf[511].
  size_t n = std::min(text.size(), static_cast<size_t>(maxLen - 1));
  text.copy(buf, n);
  buf[n] = 0;
}

bool CException::GetErrorMessage(char16_t* buf, int maxLen, unsigned* helpContext) const {
  if (helpContext) *helpContext = 0;
  // Still terminates buf, so a caller that ignores the false result reads an empty text.
  CopyMessage(u"", buf, maxLen);
  return false;
}

std::u16string CException::ErrorMessage() const {
  char16_t buf[512];
  // If an override writes nothing, this terminator makes the result empty instead of undefined.
  buf[0] = 0;
  GetErrorMessage(buf, 512, nullptr);
  return std::u16string(buf);
}

int CException::ReportError(unsigned /*style*/, unsigned /*messageId*/) const {
  std::u16string text = ErrorMessage();
  // A plain CException has no text of its own, and the box would be blank without this.
  if (text.empty()) text = u"Greška nije specificirana.";
  ShowMessage(text, MsgButtons::Ok, MsgIcon::Exclamation);
  return 1;
}

bool CFileException::GetErrorMessage(char16_t* buf, int maxLen, unsigned* helpContext) const {
  // The platform's own text; the storage layer converts these into its own
  // exception before anything is shown to the operator.
  static const char16_t* const kTexts[] = {
      u"No error occurred.",
      u"An unspecified error occurred.",
      u"The file could not be located.",
      u"All or part of the path is invalid.",
      u"The permitted number of open files was exceeded.",
      u"The file could not be accessed.",
      u"There was an attempt to use an invalid file handle.",
      u"The current working directory cannot be removed.",
      u"There are no more directory entries.",
      u"There was an error trying to set the file pointer.",
      u"There was a hardware error.",
      u"SHARE.EXE was not loaded, or a shared region was locked.",
      u"There was an attempt to lock a region that was already locked.",
      u"The disk is full.",
      u"The end of file was reached.",
  };
  // Keeps the index inside kTexts, whose order must follow Cause: a cause of 20 or -1 takes entry
  // 1.
  int c = (cause >= 0 && cause <= endOfFile) ? cause : genericException;
  std::u16string text = kTexts[c];
  if (!fileName.empty()) text += u"\n" + fileName;
  CopyMessage(text, buf, maxLen);
  // Uses the clamped cause, so diskFull (13) gives 0xF1AD.
  if (helpContext) *helpContext = 0xF1A0u + static_cast<unsigned>(c);
  return true;
}

int32_t CauseFromErrno(int err) {
  switch (err) {
    case 0: return CFileException::none;
    case ENOENT: return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL: return CFileException::badPath;
    case EMFILE:
    case ENFILE: return CFileException::tooManyOpenFiles;
    case EACCES:
    case EISDIR:  // a folder opened as a file is refused, as with the read-only open
    case EPERM:
    case EROFS:
    case ETXTBSY: return CFileException::accessDenied;
    case EBADF: return CFileException::invalidFile;
    case EBUSY: return CFileException::removeCurrentDir;
    case ENOTEMPTY:
    case EMLINK: return CFileException::directoryFull;
    case ESPIPE:
    case EOVERFLOW: return CFileException::badSeek;
    case EIO:
    case ENXIO:
    case ENODEV: return CFileException::hardIO;
    // ReadJournal answers Busy for this cause instead of throwing, so the mapping decides more
    // than a text.
    case EWOULDBLOCK: return CFileException::sharingViolation;
    case EDEADLK:
    case ENOLCK: return CFileException::lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return CFileException::diskFull;
    default: return CFileException::genericException;
  }
}

}  // namespace trelan
