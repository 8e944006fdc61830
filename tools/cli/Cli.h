// trelan-cli: the headless companion of the program. Each command group
// lives in its own cmd_*.cpp and registers itself with TRELAN_CLI_COMMAND.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/Text.h"

namespace trelan::cli {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;  // something was refused or failed
constexpr int kUsage = 2;   // the command line is wrong

struct Context {
  std::string folder;              // the program folder (--folder), ends in '/'
  bool yes = false;                // --yes: questions are answered Yes
  std::vector<std::string> args;   // the words after the command's name
};

using Handler = std::function<int(Context&)>;

struct Command {
  std::string name;   // first word, e.g. "config"
  std::string usage;  // one line for the usage text
  Handler run;
};

// Registers a command; used through TRELAN_CLI_COMMAND.
bool Register(Command command);

// Prints a usage error for the command to stderr and returns kUsage.
int UsageError(const std::string& message);

// Writes UTF-8 text to stdout / stderr with a line feed. Standard output
// goes out in large blocks unless it is a terminal (SetUpOutput).
void Out(std::string_view line);
void Err(const std::string& line);

// Called once at start, before anything is written.
void SetUpOutput();

// One tab-separated output line gathered from UTF-16 cells and converted to
// UTF-8 once, in buffers kept from line to line: listings print thousands.
class Row {
public:
  // Adds a cell, after a tab unless it is the line's first.
  Row& Cell(std::u16string_view text) {
    if (cells_++) text_.push_back(u'\t');
    text_.append(text);
    return *this;
  }
  // An ASCII cell (digits, fixed words).
  Row& Cell(std::string_view ascii) {
    if (cells_++) text_.push_back(u'\t');
    for (char c : ascii) text_.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return *this;
  }
  // Writes the line with Out and starts the next one.
  void Out();

private:
  std::u16string text_;
  std::string utf8_;
  int cells_ = 0;
};

// A whole int32 / a number in the program's one number grammar
// (platform/Number.h); false when text is not one.
bool ParseInt(const std::string& text, int* value);
bool ParseDouble(const std::string& text, double* value);

// Opens a table of the program folder (its constructor takes the folder).
// An open error has been reported by the table itself; the caller then
// ends with kFailed.
template <class Table>
std::unique_ptr<Table> OpenTable(const Context& ctx) {
  try {
    return std::make_unique<Table>(Utf8ToWide(ctx.folder));
  } catch (const CException&) {
    return nullptr;
  }
}

inline std::string U8(const std::u16string& s) { return WideToUtf8(s); }

}  // namespace trelan::cli

#define TRELAN_CLI_CONCAT2(a, b) a##b
#define TRELAN_CLI_CONCAT(a, b) TRELAN_CLI_CONCAT2(a, b)
#define TRELAN_CLI_COMMAND(name, usage, fn) \
  static const bool TRELAN_CLI_CONCAT(registered_, __LINE__) = ::trelan::cli::Register({name, usage, fn})
