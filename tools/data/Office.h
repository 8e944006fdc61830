// The office's side of the wire: `trelan-data publish` puts the company's
// lists on the server as the next archive of the update series, and
// `trelan-data collect` takes the devices' order files from the server into
// the office's records, each exactly once.
//
// Both keep what they know in an office folder and change it only through
// the platform's files: every file is written under a temporary name,
// flushed, renamed into place and its folder flushed, so that a run killed
// at any point (or a power cut) leaves either the old or the new state, and
// the next run goes on from there.
//
// The server is reached with the program's own FtpSession; the connection
// settings are the office folder's "ftp.ini" (key=value):
//
//   address=ftp.example.com   port=21   user=office   password=...
//   dataFolder=data           the folder the devices download from
//   ordersFolder=orders       the folder the devices send orders into
//   collectedFolder=orders/collected
//                             where collect moves the orders it has taken
//   trustFile=FtpCa.pem       the certificates an "ftpes://" address trusts
//                             (relative to the office folder); default the
//                             office folder's FtpCa.pem when it is there,
//                             else the system's store
//
// A password given on standard input (--password-stdin) wins over the file's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ftp/FtpSession.h"
#include "platform/CFile.h"

namespace trelan::datatool {

struct OfficeFtp {
  std::string address;
  int port = 21;
  std::string user;
  std::string password;
  std::string dataFolder;
  std::string ordersFolder;
  std::string collectedFolder;  // empty: ordersFolder + "/collected"
  std::string trustFile;        // empty: the session's default
};

// The office folder: the one given, else the program's data folder
// (DefaultProgramFolder: the tool's own folder when it is a portable
// install, else the user's data folder); without a trailing "/".
std::string OfficeFolder(const std::string& given);

// The settings of office/ftp.ini; refuses a missing file, an unknown key or
// a bad value, naming the line.
OfficeFtp ReadOfficeFtp(const std::string& office);
// One line of standard input without its line end (--password-stdin).
std::string ReadPasswordLine();
// Connects the session with the settings (one attempt, as a device does).
void ConnectOffice(FtpSession& session, const OfficeFtp& ftp);

// ---- durable files of the office folder (through the platform's CFile) ----

// path's bytes: written to path + ".part", flushed, renamed over path, and
// the folder flushed.
void WriteDurably(const std::string& path, const std::string& bytes);
// Removes path (when present) and flushes its folder.
void RemoveDurably(const std::string& path);
// Creates the folder (and its parents) when missing.
void MakeFolder(const std::string& path);
// The plain files of a folder, sorted by name.
std::vector<std::string> FilesIn(const std::string& folder);
std::string Join(const std::string& folder, const std::string& name);
std::string FolderOf(const std::string& path);

// Keeps a second run of one command (publish, collect) away from the
// office folder while it lives: two runs at once would each write the
// folder's state from what they read before the other wrote. The lock is the
// exclusive hold of the folder's file "COMMAND.lock"; it goes with the
// process, however it ends.
class OfficeLock {
public:
  // Refuses (ToolError) when another run of the command holds the folder.
  OfficeLock(const std::string& office, const std::string& command);

private:
  CFile file_;
};

// ---- publish ----

struct PublishRequest {
  std::string office;     // the office folder (created when missing)
  std::string customers;  // customers CSV
  std::string goods;      // goods CSV
  std::string config;     // Trelan.ini (key=value), or empty
  int firstSeries = 0;    // series of the first base archive; 0 = after the server's newest
  std::string ftpCa;      // the certificates the devices trust for an ftpes:// address
                          // (their FtpCa.pem), or empty: the published ones stay
};

struct PublishResult {
  std::string archive;     // "ppcSSNNN.zip" uploaded (or found there) in this run; empty: none
  bool base = false;       // a base archive opening a new series
  bool resumed = false;    // an archive prepared by an earlier run was finished
  bool unchanged = false;  // the lists are what was last published: nothing to do
};

PublishResult Publish(const PublishRequest& request, const OfficeFtp& ftp);

// ---- collect ----

struct CollectRequest {
  std::string office;   // the office folder (created when missing)
  std::string records;  // the records CSV; empty: office + "/orders.csv"
  int lines = -1;       // orderFileLines of the company's settings
  bool prices = false;  // orderLinePrices
  bool remove = false;  // delete the taken files instead of moving them
};

struct CollectResult {
  std::vector<std::string> taken;     // order file names taken, new ones
  std::vector<std::string> replaced;  // names taken again: their earlier rows were replaced
  std::vector<std::string> waiting;   // still arriving (changed while read): left for the next run
  std::vector<std::string> refused;   // "name: why", left on the server
  bool recovered = false;             // an interrupted run was finished first (its files are
                                      // among taken and replaced)
};

CollectResult Collect(const CollectRequest& request, const OfficeFtp& ftp);

// The records' header for these settings: the columns of `trelan-data
// orders` followed by fileName, orderDate and operatorName.
std::string RecordsHeader(int lines, bool prices);

// ---- from Orders.cpp ----

// The header row of `trelan-data orders` for these settings, without "\n".
std::string OrdersCsvHeader(int lines, bool prices);
// The CSV rows of one order file (one per item, each without "\n"); the
// operator's name from its I: line when the settings select it.
std::vector<std::string> OrderCsvRows(const std::string& path, int lines, bool prices, std::string* oprName);

int CmdPublish(const std::vector<std::string>& args);
int CmdCollect(const std::vector<std::string>& args);

}  // namespace trelan::datatool
