/*
 * Reads CSV text, checks single fields and moves whole files in and out for the tool's commands.
 * ReadCsv loads its file through ReadWholeFile and keeps a line and column with each field;
 * CsvTable::Columns then maps expected names to indices, and AnsiText, IntegerValue and
 * NumberValue convert a field, using its stored position in their messages. On the output side
 * WriteRecordFile fills a temporary file inside WriteAtomically, which puts it under its final
 * name. Refused input is thrown as ToolError, except in DigitsValue, which returns false.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/CFile.h"
#include "platform/Exception.h"
#include "platform/Number.h"
#include "platform/Text.h"
#include "storage/MFile.h"
#include "tools/data/DataTool.h"

namespace trelan::datatool {
namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t* cp) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t len;
  uint32_t c;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  // Checked before the loop so that a sequence cut off by the end of the text is refused instead
  // of read past it.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char n = static_cast<unsigned char>(s[i + k]);
    if (!IsContinuation(n)) return 0;
    c = (c << 6) | (n & 0x3F);
  }
  // Indexed by sequence length: the smallest code point that needs that many bytes. The bytes C0
  // 80 give len 2 and c 0, which is below 0x80, so this overlong zero is refused.
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return len;
}

// The reverse of DecodeUtf8, with no range check of its own, so it expects a code point that
// DecodeUtf8 has accepted. U+010C falls in the two-byte branch: 0xC0 | 4 and 0x80 | 0x0C give C4
// 8C.
std::string Utf8Of(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// The position of character k (from 0) of a field, for messages; exact for
// fields on one line.
int ColumnOf(const CsvField& f, size_t k) { return f.column + static_cast<int>(k); }

// Strips spaces and tabs only; a text of nothing else becomes empty, which the number checks
// report as a missing value.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

std::string Where(const std::string& file, int line, int column) {
  std::string w = file;
  if (line > 0) w += ":" + std::to_string(line);
  // A column means nothing without its line, so it is dropped when line is 0.
  if (line > 0 && column > 0) w += ":" + std::to_string(column);
  return w;
}

// A single pass over the bytes: each turn of the main loop reads one field, then looks at the byte
// that stopped it to decide whether the record goes on (comma) or ends (line feed, CR LF or end of
// data). The first record kept becomes the header, the rest become rows.
CsvTable ReadCsv(const std::string& path) {
  CsvTable t;
  t.file = path;
  const std::string data = ReadWholeFile(path);
  size_t i = 0;
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // a byte-order mark, as spreadsheets write one
  int line = 1, col = 1;
  std::vector<std::vector<CsvField>> records;
  std::vector<int> recordLines;
  std::vector<CsvField> record;
  int recordLine = 1;
  bool recordOpen = false;
  // Must see each consumed byte once, or the positions in messages drift. Continuation bytes do
  // not move the column, so a two-byte letter counts as one character.
  auto advance = [&](char c) {
    if (c == '\n') {
      ++line;
      col = 1;
    } else if (!IsContinuation(static_cast<unsigned char>(c))) {
      ++col;
    }
  };
  auto endRecord = [&] {
    // An empty line is one empty unquoted field: skipped.
    bool empty = record.size() == 1 && record[0].text.empty() && !recordOpen;
    if (!empty) {
      records.push_back(std::move(record));
      recordLines.push_back(recordLine);
    }
    record.clear();
    recordOpen = false;
  };
  // The bound is <= so that a field can still be read at the very end: a file ending in "a," gets
  // its empty last field this way. An empty file takes one turn, whose empty field endRecord
  // drops.
  while (i <= data.size()) {
    // Fixed when the record starts, because a quoted field with line feeds in it can end the
    // record several lines further down.
    if (record.empty()) recordLine = line;
    CsvField f;
    f.line = line;
    f.column = col;
    if (i < data.size() && data[i] == '"') {
      // Keeps a line holding just "" as a record with one empty field; without the flag endRecord
      // would take it for an empty line.
      recordOpen = true;
      advance(data[i++]);
      // The position is taken again after the opening quote, so that it points at the first
      // character of the text; the message for an unclosed field steps back one column to the
      // quote itself.
      f.line = line;
      f.column = col;
      for (;;) {
        if (i >= data.size())
          throw ToolError(Where(path, f.line, f.column - 1) + ": the quoted field is not closed");
        char c = data[i];
        if (c == '"') {
          // A doubled quote stands for one quote in the text, and both bytes are consumed, so the
          // second cannot be taken for the closing one.
          if (i + 1 < data.size() && data[i + 1] == '"') {
            f.text.push_back('"');
            advance(data[i++]);
            advance(data[i++]);
            continue;
          }
          advance(data[i++]);
          break;
        }
        f.text.push_back(c);
        advance(data[i++]);
      }
      // A CR ends a field only when a line feed follows; a lone CR here is text after the quote
      // and is refused.
      bool atEnd = i >= data.size() || data[i] == ',' || data[i] == '\n' ||
                   (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n');
      if (!atEnd) throw ToolError(Where(path, line, col) + ": text after the closing quote of a field");
    } else {
      // Stops at the same ends as a quoted field. A CR without a line feed after it stays in the
      // text.
      while (i < data.size() && data[i] != ',' && data[i] != '\n' &&
             !(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) {
        if (data[i] == '"')
          throw ToolError(Where(path, line, col) + ": a quote inside an unquoted field (quote the whole field)");
        f.text.push_back(data[i]);
        advance(data[i++]);
      }
    }
    record.push_back(std::move(f));
    if (i >= data.size()) {
      endRecord();
      break;
    }
    if (data[i] == ',') {
      recordOpen = true;
      advance(data[i++]);
      continue;
    }
    // Not passed to advance: the line feed that surely follows resets the column anyway.
    if (data[i] == '\r') ++i;
    advance(data[i++]);  // the line feed
    endRecord();
    if (i >= data.size()) break;
  }

  if (records.empty()) throw ToolError(Where(path) + ": the file is empty; a header row naming the columns is needed");
  // Only the names are trimmed here. Row fields keep their blanks, and IntegerValue and
  // NumberValue trim for themselves.
  for (const CsvField& h : records[0]) t.header.push_back(Trim(h.text));
  t.headerLine = recordLines[0];
  for (size_t r = 1; r < records.size(); ++r) {
    // Equal lengths let callers use the indices from Columns on any row without checking them
    // against its size.
    if (records[r].size() != t.header.size())
      throw ToolError(Where(path, recordLines[r], 1) + ": " + std::to_string(records[r].size()) +
                      " fields, but the header names " + std::to_string(t.header.size()) + " columns");
    t.rows.push_back(std::move(records[r]));
  }
  return t;
}

// Walks the header first, refusing repeated and unknown names while noting each position, then
// looks up the names in the caller's order. For names code,name and a header name,code the result
// is 1,0.
std::vector<size_t> CsvTable::Columns(const std::vector<std::string>& names) const {
  std::map<std::string, size_t> at;
  for (size_t c = 0; c < header.size(); ++c) {
    if (at.count(header[c]))
      throw ToolError(Where(file, headerLine) + ": the column " + Quoted(header[c]) + " is named twice");
    bool known = false;
    for (const auto& n : names) known |= n == header[c];
    if (!known) {
      std::string list;
      for (const auto& n : names) list += (list.empty() ? "" : ",") + n;
      throw ToolError(Where(file, headerLine) + ": unknown column " + Quoted(header[c]) + " (the columns are " +
                      list + ")");
    }
    at[header[c]] = c;
  }
  std::vector<size_t> out;
  for (const auto& n : names) {
    auto it = at.find(n);
    if (it == at.end()) throw ToolError(Where(file, headerLine) + ": the column " + Quoted(n) + " is missing");
    out.push_back(it->second);
  }
  return out;
}

// ReadCsv undoes this quoting. A text such as Market "Lipa" gets its inner quotes doubled and one
// more quote at each end.
std::string CsvQuote(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Each character becomes exactly one byte, so chars ends as the length of the result. The length
// is judged after the loop, so a bad character is reported before an overlong text.
std::string AnsiText(const CsvTable& t, const CsvField& f, const std::string& column, size_t maxChars) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < f.text.size(); ++chars) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8(f.text, i, &cp);
    if (len == 0)
      throw ToolError(Where(t.file, f.line, ColumnOf(f, chars)) + ": " + column +
                      ": not valid UTF-8 (byte " + Format("0x%02X", static_cast<unsigned char>(f.text[i])) + ")");
    // Tested before the cast, which would cut U+1010C down to U+010C and let a different letter
    // through.
    int b = cp <= 0xFFFF ? AnsiByteOf(static_cast<char16_t>(cp)) : -1;
    if (cp == 0) b = -1;  // would end the text inside the record
    if (b < 0)
      throw ToolError(Where(t.file, f.line, ColumnOf(f, chars)) + ": " + column + ": the character " +
                      (cp >= 0x20 ? Quoted(Utf8Of(cp)) + " " : std::string()) + Format("(U+%04X)", cp) +
                      " is not in windows-1250");
    out.push_back(static_cast<char>(b));
    i += len;
  }
  if (chars > maxChars)
    throw ToolError(Where(t.file, f.line, f.column) + ": " + column + ": " + Quoted(f.text) + " has " +
                    std::to_string(chars) + " characters, at most " + std::to_string(maxChars) + " fit");
  return out;
}

int64_t IntegerValue(const CsvTable& t, const CsvField& f, const std::string& column, int64_t lo, int64_t hi) {
  std::string s = Trim(f.text);
  const std::string where = Where(t.file, f.line, f.column) + ": " + column + ": ";
  if (s.empty()) throw ToolError(where + "no value; a whole number is needed");
  // Digits too many for int64 are a whole number out of range.
  size_t k = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  // A sign alone fails here, since nothing follows it. A number too long for int64 passes and is
  // then reported with the range, not as a malformed one.
  bool digits = k < s.size() && s.find_first_not_of("0123456789", k) == std::string::npos;
  if (!digits) throw ToolError(where + Quoted(s) + " is not a whole number");
  int64_t v = 0;
  if (!ParseInteger(s, &v) || v < lo || v > hi)
    throw ToolError(where + s + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  return v;
}

bool DigitsValue(const std::string& text, size_t maxDigits, int* value) {
  if (text.empty() || text.size() > maxDigits || text.find_first_not_of("0123456789") != std::string::npos) return false;
  int64_t v = 0;
  // The range test matters from ten digits on: 999999999 still fits an int, 2147483648 does not.
  if (!ParseInteger(text, &v, NumberSign::kRefused) || v > INT32_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

double NumberValue(const CsvTable& t, const CsvField& f, const std::string& column, double maxAbs) {
  std::string s = Trim(f.text);
  const std::string where = Where(t.file, f.line, f.column) + ": " + column + ": ";
  if (s.empty()) throw ToolError(where + "no value; a number is needed");
  // The program's one number grammar: strtod alone would also take
  // exponents, hexadecimal forms, "inf" and "nan".
  // A number of the grammar that does not fit a double is too large.
  size_t k = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  // Needs a digit and at most one point: "5." and ".5" have the right shape, "-", "1e5" and
  // "1.2.3" do not. With no point at all both searches return npos and agree.
  bool shaped = s.find_first_of("0123456789") != std::string::npos &&
                s.find_first_not_of(".0123456789", k) == std::string::npos && s.find('.') == s.rfind('.');
  if (!shaped) {
    std::string hint = s.find(',') != std::string::npos ? " (the decimal point is '.')" : "";
    throw ToolError(where + Quoted(s) + " is not a number" + hint);
  }
  double v = 0;
  if (!ParseDecimal(s, &v)) throw ToolError(where + s + " is too large");
  // The finiteness test comes on its own because a NaN compares false with maxAbs and would slip
  // through.
  if (!std::isfinite(v) || std::fabs(v) > maxAbs) throw ToolError(where + s + " is too large");
  return v;
}

std::string ReadWholeFile(const std::string& path) {
  if (!IsRegularFile(path)) throw ToolError(Where(path) + ": no such file");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  // The state of the input stream is tested, not that of ss: copying an empty file sets the fail
  // bit on ss, yet it is a valid result, the empty string.
  if (!in && !in.eof()) throw ToolError(Where(path) + ": cannot be read");
  return ss.str();
}

std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is accepted as well.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void WriteAtomically(const std::string& path, const std::function<void(const std::string& tmp)>& write) {
  // Kept in the same folder as path, so that the rename stays within one file system.
  const std::string tmp = path + ".part";
  const std::u16string wtmp = Utf8ToWide(tmp);
  const size_t cut = path.find_last_of('/');
  // The folder to flush after the rename: "." for a bare name, "/" for a file directly under the
  // root, where cutting at the slash would leave nothing.
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  std::remove(tmp.c_str());
  try {
    write(tmp);
    // The bytes reach the disk before the new name does, and the name
    // before the tool says it is done: a rename that persisted ahead of the
    // data would leave path empty or cut short, one without the folder's
    // flush could vanish with the power.
    CFile f;
    CFileException error;
    // The file is reopened here, so write must have closed its own handle by the time it returns.
    // The exception thrown is caught below and becomes a ToolError.
    if (!f.Open(wtmp, CFile::modeReadWrite, &error)) throw error;
    f.Flush();
    f.Close();
    CFile::Rename(wtmp, Utf8ToWide(path));
    CFile::FlushFolder(Utf8ToWide(folder));
  } catch (const CFileException& e) {
    std::remove(tmp.c_str());
    throw ToolError(Where(path) + ": cannot be written: " + WideToUtf8(e.ErrorMessage()));
  } catch (...) {
    // Whatever else write throws, a ToolError included, goes on to the caller unchanged once the
    // temporary file is removed.
    std::remove(tmp.c_str());
    throw;
  }
}

void WriteRecordFile(const std::string& path, int32_t recordSize, bool header,
                     const std::vector<std::vector<unsigned char>>& records) {
  // The lambda's own catch names path, not the temporary file, in the message; its ToolError then
  // passes through WriteAtomically, which does the cleanup.
  WriteAtomically(path, [&](const std::string& tmp) {
    try {
      MFile f;
      f.OpenPath(Utf8ToWide(tmp), recordSize, header ? MFile::FlagHeader : 0, 0);
      f.StartBuffering();
      int32_t n = 0;
      // Record numbers start at 1. The call passes no length, so each entry of records must hold
      // recordSize bytes.
      for (const auto& r : records) f.WriteRecord(r.data(), ++n);
      f.EndBuffering();
      f.Commit();
      f.CloseFile();
    } catch (const CException& e) {
      throw ToolError(Where(path) + ": cannot be written: " + WideToUtf8(e.ErrorMessage()));
    }
  });
}

std::vector<std::vector<unsigned char>> ReadRecordFile(const std::string& path, int32_t recordSize) {
  // Checked by hand first: opening a record file creates a missing one and
  // writes a header into an empty one, and an input is never changed.
  std::string bytes = ReadWholeFile(path);
  if (bytes.size() < static_cast<size_t>(MFile::kHeaderSize))
    throw ToolError(Where(path) + ": not a record file (shorter than its 12-byte header)");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // The header is three 32-bit numbers: record count, record size and extension length. They are
  // read as signed, so that a negative count is seen as such, and held in 64 bits, so that count *
  // size below cannot overflow.
  int64_t count = static_cast<int32_t>(DecodeFixed32(p));
  int64_t size = static_cast<int32_t>(DecodeFixed32(p + 4));
  int64_t ext = static_cast<int32_t>(DecodeFixed32(p + 8));
  if (size != recordSize)
    throw ToolError(Where(path) + ": records of " + std::to_string(size) + " bytes, " + std::to_string(recordSize) +
                    " expected");
  if (ext != 0)
    throw ToolError(Where(path) + ": a header extension of " + std::to_string(ext) +
                    " bytes; the data and change files have none");
  // With records of 100 bytes and a count of 3 the file needs 12 + 300 = 312 bytes. A longer file
  // is accepted, and the bytes after the last counted record are ignored.
  if (count < 0 || MFile::kHeaderSize + count * size > static_cast<int64_t>(bytes.size()))
    throw ToolError(Where(path) + ": the header counts " + std::to_string(count) +
                    " records, but the file is shorter");
  std::vector<std::vector<unsigned char>> out;
  // Comes after the length check, so a damaged count is refused before memory is set aside for it.
  out.reserve(count);
  for (int64_t n = 0; n < count; ++n) {
    const unsigned char* r = p + MFile::kHeaderSize + n * size;
    out.emplace_back(r, r + size);
  }
  return out;
}

}  // namespace trelan::datatool
