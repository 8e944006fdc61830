/*
 * Turns the FTP fields of the settings record into a logged-in session and tests such settings for
 * the user. RunFtpTest opens the log entry, has TestFtpLogin connect and look for both folders
 * through RunTransfer, then shows what was found. A CFTPException travels up to RunFtpTest, which
 * logs and reports it.
 */
#include "sync/FtpConnect.h"

#include "platform/Ui.h"
#include "storage/MFile.h"
#include "sync/SyncLog.h"

namespace trelan {
namespace {

// Whether the folder is there: a listing of it succeeds; its absence is the
// reason folderMissing, any other failure is passed on.
bool FolderThere(FtpSession& session, const std::u16string& folder) {
  // The names are discarded, so an empty folder counts as there.
  std::vector<std::u16string> entries;
  try {
    session.ListFolder(MPath(folder, MPath::kServerSeparator), entries);
  } catch (const CFTPException& e) {
    if (e.reason == CFTPException::folderMissing) return false;
    throw;
  }
  return true;
}

}  // namespace

FtpSettings FtpSettings::Of(const LocalCfgRec& local) {
  FtpSettings s;
  s.address = FieldText(local.ftpAddress);
  s.user = FieldText(local.ftpUser);
  s.password = FieldText(local.ftpPassword);
  s.port = local.ftpPort;
  s.dataFolder = FieldText(local.ftpDataFolder);
  s.orderFolder = FieldText(local.ftpOrderFolder);
  return s;
}

// The reverse of Of: a field added to one must be added to the other.
void FtpSettings::StoreIn(LocalCfgRec* local) const {
  SetFieldText(local->ftpAddress, address);
  SetFieldText(local->ftpUser, user);
  SetFieldText(local->ftpPassword, password);
  local->ftpPort = port;
  SetFieldText(local->ftpDataFolder, dataFolder);
  SetFieldText(local->ftpOrderFolder, orderFolder);
}

void ConnectWith(FtpSession& session, const FtpSettings& settings) {
  Progress step;
  step.what = u"Povezivanje…";
  Ui().ReportProgress(step);
  session.Connect(settings.address, settings.user, settings.password, FtpSession::kLoginAttempts, settings.port);
}

// The result is filled by reference, which relies on RunTransfer not returning before the work has
// ended.
FtpTestResult TestFtpLogin(const FtpSettings& settings) {
  FtpTestResult result;
  // The worker gets its own copy: the caller's (a dialog's fields) stays
  // on the window's thread.
  RunTransfer([&result, settings] {
    FtpSession session;
    ConnectWith(session, settings);
    result.dataFolder = FolderThere(session, settings.dataFolder);
    // Reached even when the data folder is missing, since absence is a result and not an
    // exception.
    result.orderFolder = FolderThere(session, settings.orderFolder);
  });
  return result;
}

bool RunFtpTest(const FtpSettings& settings) {
  SyncLogEntry log(MFile::ProgramFolder(), "ftp-test", settings.address);
  FtpTestResult found;
  {
    CWaitCursor wait;
    try {
      found = TestFtpLogin(settings);
    } catch (const CFTPException& e) {
      // Restored by hand because wait is still in scope while the error is reported.
      wait.Restore();
      // A cancelled test is logged apart from a failed one, yet both are reported and return
      // false.
      if (e.reason == CFTPException::cancelled) log.Cancelled();
      else log.Fail(e.ErrorMessage());
      e.ReportError();
      return false;
    }
  }
  log.Ok();
  std::u16string text = u"Uspelo je logovanje na FTP server.";
  text += found.dataFolder ? u"\nFolder baze podataka je pronađen." : u"\nFolder baze podataka ne postoji na serveru.";
  text += found.orderFolder ? u"\nFolder narudžbina je pronađen." : u"\nFolder narudžbina ne postoji na serveru.";
  ShowMessage(text, MsgButtons::Ok,
              found.dataFolder && found.orderFolder ? MsgIcon::Information : MsgIcon::Exclamation);
  return true;
}

}  // namespace trelan
