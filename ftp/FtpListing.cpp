/*
 * Reads the reply to a server's folder listing, either MLSD facts or the Unix or DOS style of
 * LIST. ListingEntries collects the names and ListedSize finds one file's size. Both cut the reply
 * at newlines and give each line, with a fresh ListingEntry, to the parser the mlsd flag selects.
 * Lines that do not parse are skipped, and nothing is kept between calls.
 */
#include "ftp/FtpListing.h"

#include <cctype>

#include "platform/Text.h"

namespace trelan {
namespace {

struct Token {
  std::string_view text;
  size_t end;  // offset just after the token in the line
};

// The tokens are views into line, so its text must outlive them. Their end offsets let the callers
// cut the name from the line itself, with its inner spaces intact.
std::vector<Token> Tokens(std::string_view line, size_t maxTokens) {
  std::vector<Token> out;
  size_t i = 0;
  while (out.size() < maxTokens) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    out.push_back({line.substr(start, i - start), i});
  }
  return out;
}

// Empty text is refused, so neither "12:" nor ":39" passes as a time.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsMonth(std::string_view s) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return false;
  for (const char* m : kMonths) {
    bool same = true;
    for (size_t i = 0; i < 3; ++i)
      if (std::tolower(static_cast<unsigned char>(s[i])) != m[i]) same = false;
    if (same) return true;
  }
  return false;
}

// "12:39" or a year "2025".
bool IsTimeOrYear(std::string_view s) {
  if (s.size() == 4 && AllDigits(s)) return true;
  size_t colon = s.find(':');
  return colon != std::string_view::npos && AllDigits(s.substr(0, colon)) &&
         AllDigits(s.substr(colon + 1));
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Unix style: type and permissions, then some columns (links, owner, group,
// size; servers differ in which they give), then month, day and time or
// year, one space, and the name up to the end of the line.
bool ParseUnixLine(std::string_view line, ListingEntry* entry) {
  // Nine tokens reach the first word of the name in the fullest layout: permissions, links, owner,
  // group, size, month, day, time, name.
  std::vector<Token> t = Tokens(line, 9);
  if (t.size() < 4 || t[0].text.size() < 10) return false;
  char type = t[0].text[0];
  // Searches for month, day and time side by side, since the columns before them vary. In
  // "-rw-r--r-- 1 ftp ftp 1234 Jan 5 12:39 a b.txt" the match is at i = 5, the size is token 4 and
  // the name is "a b.txt".
  for (size_t i = 2; i + 2 < t.size(); ++i) {
    if (!IsMonth(t[i].text) || t[i + 1].text.size() > 2 || !AllDigits(t[i + 1].text) ||
        !IsTimeOrYear(t[i + 2].text))
      continue;
    size_t at = t[i + 2].end;
    if (at >= line.size()) return false;
    // Skips exactly one separator; further spaces belong to the name.
    std::string_view name = line.substr(at + 1);
    if (type == 'l') {
      // A link is listed under its own name: "a -> b" becomes "a", and counts as a file even if it
      // points to a folder.
      size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    if (name.empty()) return false;
    entry->name = std::string(name);
    entry->folder = type == 'd';
    // At most 18 digits are converted, which always fit in 64 bits; std::stoll throws on a number
    // too large. Otherwise entry->size stays as it was.
    if (AllDigits(t[i - 1].text) && t[i - 1].text.size() < 19) entry->size = std::stoll(std::string(t[i - 1].text));
    return true;
  }
  return false;
}

// DOS style: "MM-DD-YY  HH:MMAM  <DIR>|size  name".
bool ParseDosLine(std::string_view line, ListingEntry* entry) {
  std::vector<Token> t = Tokens(line, 3);
  if (t.size() < 3 || t[0].text.size() < 8 || t[0].text[2] != '-') return false;
  bool folder = t[2].text == "<DIR>";
  if (!folder && !AllDigits(t[2].text)) return false;
  size_t at = t[2].end;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at >= line.size()) return false;
  entry->name = std::string(line.substr(at));
  entry->folder = folder;
  if (!folder && t[2].text.size() < 19) entry->size = std::stoll(std::string(t[2].text));
  return true;
}

}  // namespace

bool ParseListLine(std::string_view line, ListingEntry* entry) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return false;
  // A DOS line opens with the digits of its date, a Unix line with a type character such as "-" or
  // "d".
  if (std::isdigit(static_cast<unsigned char>(line[0]))) return ParseDosLine(line, entry);
  return ParseUnixLine(line, entry);
}

bool ParseMlsdLine(std::string_view line, ListingEntry* entry) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // The first space ends the facts: "type=file;size=1234; a b.txt" gives size 1234 and the name "a
  // b.txt".
  size_t space = line.find(' ');
  if (space == std::string_view::npos || space + 1 >= line.size()) return false;
  std::string_view facts = line.substr(0, space);
  std::string type;
  int64_t size = -1;
  while (!facts.empty()) {
    size_t semi = facts.find(';');
    std::string_view fact = facts.substr(0, semi);
    size_t eq = fact.find('=');
    if (eq != std::string_view::npos && Lower(fact.substr(0, eq)) == "type")
      type = Lower(fact.substr(eq + 1));
    if (eq != std::string_view::npos && Lower(fact.substr(0, eq)) == "size" && AllDigits(fact.substr(eq + 1)) &&
        fact.size() - eq - 1 < 19)
      size = std::stoll(std::string(fact.substr(eq + 1)));
    // Without this stop, semi + 1 would wrap to 0 and the loop would never end on a last fact that
    // lacks its semicolon.
    if (semi == std::string_view::npos) break;
    facts.remove_prefix(semi + 1);
  }
  // The entries for the listed folder itself and its parent are dropped, as are lines that give no
  // type.
  if (type.empty() || type == "cdir" || type == "pdir") return false;
  entry->name = std::string(line.substr(space + 1));
  entry->folder = type == "dir";
  entry->size = size;
  return true;
}

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

std::vector<std::u16string> ListingEntries(std::string_view reply, bool mlsd) {
  std::vector<std::u16string> out;
  while (!reply.empty()) {
    size_t nl = reply.find('\n');
    std::string_view line = reply.substr(0, nl);
    // A last line without a newline uses up the whole reply, which ends the loop.
    reply.remove_prefix(nl == std::string_view::npos ? reply.size() : nl + 1);
    ListingEntry e;
    if (!(mlsd ? ParseMlsdLine(line, &e) : ParseListLine(line, &e))) continue;
    std::u16string name = Utf8ToWide(e.name);
    // A hostile or broken server could offer "../x" or "a\b"; such a name
    // must never reach a device path.
    if (!IsPlainFileName(name)) continue;
    if (e.folder) {
      // Only folders with a leading dot are hidden; files such as ".x" are kept. The name is not
      // empty here, as IsPlainFileName has refused that.
      if (name[0] == u'.') continue;
      out.push_back(u"<DIR>" + name);
    } else {
      out.push_back(name);
    }
  }
  return out;
}

// Compares name with the listed bytes as they are, without conversion and with case. No value
// means that the file is not listed or that its line gives no usable size.
std::optional<int64_t> ListedSize(std::string_view reply, bool mlsd, const std::string& name) {
  while (!reply.empty()) {
    size_t nl = reply.find('\n');
    std::string_view line = reply.substr(0, nl);
    reply.remove_prefix(nl == std::string_view::npos ? reply.size() : nl + 1);
    ListingEntry e;
    if (!(mlsd ? ParseMlsdLine(line, &e) : ParseListLine(line, &e))) continue;
    if (!e.folder && e.name == name && e.size >= 0) return e.size;
  }
  return std::nullopt;
}

}  // namespace trelan
