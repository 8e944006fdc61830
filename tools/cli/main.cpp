// trelan-cli [--folder DIR] [--yes] COMMAND ...
//
// Works on the program folder DIR (created when missing; default: the
// folder of the executable), drives the program's own classes, shows every
// message the program would show in a message box on stderr, and answers
// Yes/No questions with Yes only when --yes is given.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/Exception.h"
#include "platform/Folder.h"
#include "platform/Number.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "tools/cli/Cli.h"

namespace trelan::cli {
namespace {

// The map is a function-local static, built on first use, so Register can fill it during static
// initialization whichever source file is initialised first. It is sorted by name, which is also
// the order PrintUsage lists the commands in.
std::map<std::string, Command>& Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

// Message boxes on stderr; questions answered by --yes.
class TerminalUi : public UiServices {
public:
  explicit TerminalUi(bool yes) : yes_(yes) {}
  MsgResult MessageBox(const std::u16string& text, const std::u16string& /*caption*/, MsgButtons buttons,
                       MsgIcon /*icon*/) override {
    std::fprintf(stderr, "%s\n", WideToUtf8(text).c_str());
    if (buttons == MsgButtons::YesNo) {
      std::fprintf(stderr, "%s\n", yes_ ? "-> Da" : "-> Ne");
      return yes_ ? MsgResult::Yes : MsgResult::No;
    }
    return MsgResult::Ok;
  }
  void ReportProgress(const Progress& p) override {
    // A step without counts ("Povezivanje…") is for the window's progress
    // window; the terminal shows the archives.
    if (p.steps == 0 && p.bytes == 0 && p.totalBytes == 0) return;
    std::string line = WideToUtf8(p.what);
    if (p.steps > 0) line += Format(" (%d/%d)", p.step, p.steps);
    if (p.bytes > 0 || p.totalBytes > 0) {
      line += Format(" %lld", static_cast<long long>(p.bytes));
      if (p.totalBytes > 0) line += Format("/%lld", static_cast<long long>(p.totalBytes));
      line += " B";
    }
    std::fprintf(stderr, "%s\n", line.c_str());
  }

private:
  bool yes_;
};

// The usage text: on stdout when asked for (--help), else on stderr.
void PrintUsage(FILE* to = stderr) {
  std::fprintf(to, "usage: trelan-cli [--folder DIR] [--yes] COMMAND ...\n");
  for (const auto& [name, c] : Commands()) std::fprintf(to, "  %s\n", c.usage.c_str());
  std::fprintf(to,
               "       trelan-cli --help | --version\n"
               "Without --folder the program folder is the folder of trelan-cli when the user\n"
               "owns it and may write it, else $XDG_DATA_HOME/trelan (~/.local/share/trelan).\n");
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

}  // namespace

// The name is copied before the move, because the key must not be read from a moved-from command.
// A second command with the same name replaces the first.
bool Register(Command command) {
  std::string name = command.name;
  Commands()[name] = std::move(command);
  return true;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "trelan-cli: %s\n", message.c_str());
  return kUsage;
}

// The unlocked calls skip stdio's lock on each line, so only one thread at a time may write to
// stdout.
void Out(std::string_view line) {
  fwrite_unlocked(line.data(), 1, line.size(), stdout);
  putc_unlocked('\n', stdout);
}

void SetUpOutput() {
  // A terminal keeps its line buffering, so that the lines show as they come.
  static char buffer[1 << 16];
  // setvbuf has to come before the first output on stdout, which is why main calls this first. The
  // buffer is static because stdout is still flushed from it after main returns.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

// Both strings are cleared, not replaced, so one Row can serve a whole listing and reuse their
// memory. The cli:: prefix is needed because this member hides the free function Out.
void Row::Out() {
  utf8_.clear();
  AppendUtf8(text_, &utf8_);
  cli::Out(utf8_);
  text_.clear();
  cells_ = 0;
}
void Err(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool ParseInt(const std::string& text, int* value) {
  int64_t v = 0;
  if (!ParseInteger(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseDouble(const std::string& text, double* value) { return ParseDecimal(text, value); }

}  // namespace trelan::cli

int main(int argc, char** argv) {
  using namespace trelan;
  using namespace trelan::cli;
  SetUpOutput();
  Context ctx;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--folder" && i + 1 < argc) {
      ctx.folder = argv[++i];
    } else if (a.rfind("--folder=", 0) == 0) {
      ctx.folder = a.substr(9);
    } else if (a == "--yes") {
      ctx.yes = true;
    } else if (IsHelp(a)) {
      PrintUsage(stdout);
      return kOk;
    } else if (a == "--version") {
      std::printf("trelan-cli: Trelan %s (build %s)\n", TRELAN_VERSION, TRELAN_BUILD);
      return kOk;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "trelan-cli: unknown option '%s'\n", a.c_str());
      PrintUsage();
      return kUsage;
    } else {
      break;
    }
  }
  if (i >= argc) {
    PrintUsage();
    return kUsage;
  }
  std::string name = argv[i++];
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--yes") ctx.yes = true;
    else ctx.args.push_back(a);
  }
  auto it = Commands().find(name);
  if (it == Commands().end()) {
    std::fprintf(stderr, "trelan-cli: unknown command '%s'\n", name.c_str());
    PrintUsage();
    return kUsage;
  }
  // "COMMAND --help" shows the command's usage and does nothing else.
  for (const std::string& a : ctx.args) {
    if (IsHelp(a)) {
      std::printf("usage: trelan-cli [--folder DIR] [--yes] %s\n", it->second.usage.c_str());
      return kOk;
    }
  }
  if (!ctx.folder.empty()) {
    if (ctx.folder.back() != '/') ctx.folder.push_back('/');
    if (!MakeFolders(Utf8ToWide(ctx.folder))) {
      std::fprintf(stderr, "trelan-cli: cannot create the folder %s\n", ctx.folder.c_str());
      return kFailed;
    }
    SetProgramFolderOverride(Utf8ToWide(ctx.folder));
  } else {
    ctx.folder = WideToUtf8(DefaultProgramFolder());
  }
  TerminalUi ui(ctx.yes);
  InstallUi(&ui);
  int rc;
  try {
    rc = it->second.run(ctx);
  } catch (const CException& e) {
    e.ReportError();
    rc = kFailed;
  }
  InstallUi(nullptr);
  return rc;
}
