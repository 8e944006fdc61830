// The FTP connection as the settings name it: one place that logs a session
// in with a device's settings, and the settings' "Test" (the FTP dialog's
// button and `trelan-cli ftp-test`).
#pragma once

#include <cstdint>
#include <string>

#include "data/CfgFiles.h"
#include "ftp/FtpSession.h"

namespace trelan {

// The six FTP fields of the settings, as texts and a port.
struct FtpSettings {
  std::u16string address;
  std::u16string user;
  std::u16string password;
  int32_t port = 21;
  std::u16string dataFolder;
  std::u16string orderFolder;

  static FtpSettings Of(const LocalCfgRec& local);
  // Writes the six fields into the record (each text as SetFieldText cuts it).
  void StoreIn(LocalCfgRec* local) const;
};

// Reports the step "Povezivanje…" and logs the session in with the
// settings, one attempt. Throws CFTPException as FtpSession::Connect does.
void ConnectWith(FtpSession& session, const FtpSettings& settings);

// What a login test found.
struct FtpTestResult {
  bool dataFolder = false;   // the database folder exists on the server
  bool orderFolder = false;  // the orders folder exists on the server
};

// Logs in with the settings and looks for the two server folders, through
// RunTransfer (in the window: on a worker, with "Otkaži"). Throws
// CFTPException when the login fails (or a folder could not be looked at
// for another reason than its absence).
FtpTestResult TestFtpLogin(const FtpSettings& settings);

// The settings' "Test" with its messages: on success "Uspelo je logovanje na
// FTP server." with a line for each folder found or missing (information
// icon when both are there, exclamation icon otherwise); on failure the FTP
// report. Writes its line into the sync log ("ftp-test", the address).
// True when the login succeeded.
bool RunFtpTest(const FtpSettings& settings);

}  // namespace trelan
