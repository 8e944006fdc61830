// trelan-data: the office's tool that makes the files the company server
// publishes for the devices (customers, goods, change files, "Trelan.cfg",
// the numbered archives) and reads the order files the devices send.
//
// Every refusal is a ToolError whose text names the file, the line and the
// column and says what is wrong; a command that refuses its input writes
// nothing (outputs are written to a ".part" file and renamed at the end).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/RobaTable.h"

namespace trelan::datatool {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// A refused input or a failed output; what() is the whole message.
class ToolError : public std::runtime_error {
public:
  explicit ToolError(const std::string& text) : std::runtime_error(text) {}
};

// A wrong command line (exit status kUsage).
class UsageError : public std::runtime_error {
public:
  explicit UsageError(const std::string& text) : std::runtime_error(text) {}
};

// "file:line:column" (line and column from 1; 0 leaves them out).
std::string Where(const std::string& file, int line = 0, int column = 0);

// ---- CSV (RFC 4180, UTF-8) ----

// One field with the position of its first character (inside the quotes).
struct CsvField {
  std::string text;  // UTF-8, quotes removed
  int line = 0;
  int column = 0;    // in characters, from 1
};

// A CSV file whose first row names the columns. Every other row has as many
// fields as the header; empty lines are skipped.
struct CsvTable {
  std::string file;  // as given on the command line, for messages
  std::vector<std::string> header;
  std::vector<std::vector<CsvField>> rows;
  int headerLine = 1;

  // REQUIRES: the names are the table's only columns, in any order.
  // GUARANTEES: the result[i] is the column of names[i]. Refuses a missing,
  // unknown or repeated column.
  std::vector<size_t> Columns(const std::vector<std::string>& names) const;
};

CsvTable ReadCsv(const std::string& path);

// One CSV field for output: quoted when it holds a comma, quote, CR or LF.
std::string CsvQuote(const std::string& text);

// ---- field checks (each refuses with file:line:column and the column name) ----

// The field as windows-1250 text of at most maxChars characters.
std::string AnsiText(const CsvTable& t, const CsvField& f, const std::string& column, size_t maxChars);
// A whole decimal integer within lo..hi.
int64_t IntegerValue(const CsvTable& t, const CsvField& f, const std::string& column, int64_t lo, int64_t hi);
// A finite decimal number ("." as the decimal point), at most maxAbs in size.
double NumberValue(const CsvTable& t, const CsvField& f, const std::string& column, double maxAbs);
// An option's or a setting's count: the program's number grammar without
// sign, point or blanks — digits only, at most maxDigits of them. False for
// any other text, *value untouched.
bool DigitsValue(const std::string& text, size_t maxDigits, int* value);

// ---- files ----

// The whole file; refuses a file that cannot be read.
std::string ReadWholeFile(const std::string& path);
// The name after the last '/'.
std::string BaseName(const std::string& path);
bool IsRegularFile(const std::string& path);

// Runs write(tmp) for tmp = path + ".part" (removing one an earlier run that
// was cut off left), flushes tmp, renames it to path and flushes the folder:
// after a power cut path holds its old bytes or its new ones, whole, and
// once this has returned the new ones. When anything fails, tmp is removed
// and path is left as it was.
void WriteAtomically(const std::string& path, const std::function<void(const std::string& tmp)>& write);

// Writes records (each recordSize bytes) as a record file, with the 12-byte
// header when header is true, atomically.
void WriteRecordFile(const std::string& path, int32_t recordSize, bool header,
                     const std::vector<std::vector<unsigned char>>& records);

// The records of a record file with header; refuses a file that is missing,
// is not a record file of recordSize, or is shorter than its header says.
std::vector<std::vector<unsigned char>> ReadRecordFile(const std::string& path, int32_t recordSize);

// ---- the tables ----

// Customers CSV: code,name,text2,text3,saldo,uValuti,vanValute.
// lines (when given) receives the CSV line of each record.
std::vector<KupacRec> ReadCustomersCsv(const std::string& path, std::vector<int>* lines = nullptr);
// Goods CSV: code,name,mera,pak,rok,cena,zaliha.
std::vector<RobaRec> ReadGoodsCsv(const std::string& path, std::vector<int>* lines = nullptr);

void WriteCustomers(const std::string& path, const std::vector<KupacRec>& recs);
void WriteGoods(const std::string& path, const std::vector<RobaRec>& recs);

enum class Kind { Unknown, Customers, Goods };

// The change file that turns the data file oldDat into the list of newCsv;
// refuses when a record of oldDat has no counterpart (by code) in newCsv.
void WriteChanges(Kind kind, const std::string& oldDat, const std::string& newCsv, const std::string& outUpd);

// "Trelan.cfg" from a key=value file.
TrelanCfgRec ReadConfigIni(const std::string& path);
void WriteConfig(const std::string& path, const TrelanCfgRec& cfg);

// Writes dir/ppcSSNNN.zip holding files at the archive's root. dosDate (when
// nonzero) stamps every entry instead of the files' own times.
std::string Pack(int series, int update, const std::vector<std::string>& files, const std::string& dir,
                 uint32_t dosDate = 0);

// ---- commands (args: the words after the command's name) ----
int CmdCustomers(const std::vector<std::string>& args);
int CmdGoods(const std::vector<std::string>& args);
int CmdChanges(const std::vector<std::string>& args);
int CmdConfig(const std::vector<std::string>& args);
int CmdPack(const std::vector<std::string>& args);
int CmdOrders(const std::vector<std::string>& args);
int CmdDemo(const std::vector<std::string>& args);

}  // namespace trelan::datatool
