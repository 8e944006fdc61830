// trelan-data COMMAND ...: the office's data tool (see DataTool.h).
// Exit status 0 on success, 1 when an input is refused or an output cannot
// be written, 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/Exception.h"
#include "platform/Text.h"
#include "tools/data/DataTool.h"
#include "tools/data/Office.h"

namespace {

using namespace trelan::datatool;

// One row of the table that drives the tool: main looks up the first word, answers --help from the
// row's texts, has CheckOptions compare the remaining words with its options, and then hands those
// words to its function. Commands report refusals by throwing, and main alone turns exceptions
// into messages and exit statuses. A new command therefore needs only a row here and a function.
struct Command {
  // Gets the words after the command's name; what it returns becomes the exit status.
  int (*run)(const std::vector<std::string>&);
  // Written without the program's name, which each place that prints it puts in front.
  const char* usage;
  // The command's options, separated by blanks; "=" after a name marks an
  // option that takes a value. Any other word that begins with "-" is
  // refused, so that an option is never taken for a file or folder name.
  const char* options = "";
  // More text for COMMAND --help, after the usage line (empty: none).
  const char* help = "";
};

// Printed directly after the usage line with nothing added, so the text must end with its own line
// break.
const char kPublishHelp[] =
    "Puts the customers and goods lists (and the settings of FILE.ini, as `config` reads them) on the\n"
    "company server as the next archive the devices download: an update archive of what changed, or a\n"
    "base archive of a new series when changes cannot say it (a customer or article removed, update 999\n"
    "reached, the first publication). The office folder DIR holds ftp.ini (address, port, user,\n"
    "password, dataFolder, ordersFolder, collectedFolder) and remembers in DIR/publish what was\n"
    "published. A run cut off at any point is finished by the next; an archive name already on the\n"
    "server is never given other content. --series SS: the series of the first base archive (else the\n"
    "one after the server's newest). --ftp-ca FILE.pem: the certificates the devices trust for an\n"
    "ftpes:// address, carried as their FtpCa.pem (when it changed; else the published ones stay).\n"
    "--password-stdin: the password is the first line of standard input.\n"
    "Without --folder, DIR is the program's data folder.\n";
// The options named here are only text; what is accepted is decided by the row's options and the
// command's own parsing.
const char kCollectHelp[] =
    "Takes the order files of the server's orders folder that are new or sent again into the records\n"
    "(DIR/orders.csv unless --records): the columns of `orders`, then fileName, orderDate (when the\n"
    "server received the file, local time) and operatorName. Each file name stands once in the records:\n"
    "a file sent again replaces its earlier rows and is reported as \"replaced\". Only after the records\n"
    "are on the disk is each file moved into the server's collected folder (--delete: deleted). A run\n"
    "cut off at any point is finished by the next. --lines/--prices or --config FILE.ini name the\n"
    "order file's lines, as for `orders`. A file that is refused stays on the server (exit status 1).\n"
    "Without --folder, DIR is the program's data folder.\n";

const std::map<std::string, Command>& Commands() {
  // Built on the first call and kept for the whole run, so iterators and references into it stay
  // valid. The map sorts by name: the usage text lists "changes" first, whatever the order of the
  // rows.
  static const std::map<std::string, Command> commands = {
      {"customers", {CmdCustomers, "customers IN.csv OUT.dat"}},
      {"goods", {CmdGoods, "goods IN.csv OUT.dat"}},
      {"changes", {CmdChanges, "changes OLD.dat NEW.csv OUT.upd [--kind customers|goods]", "--kind="}},
      {"config", {CmdConfig, "config IN.ini OUT.cfg"}},
      {"pack", {CmdPack, "pack --series SS --update NNN FILE... OUTDIR", "--series= --update="}},
      {"orders", {CmdOrders, "orders FILE.txt... --lines FLAGS [--prices]", "--lines= --prices"}},
      {"demo", {CmdDemo, "demo OUTDIR [--customers N --goods M]", "--customers= --goods="}},
      {"publish",
       {CmdPublish,
        "publish --customers FILE.csv --goods FILE.csv [--config FILE.ini] [--folder DIR] [--series SS] "
        "[--ftp-ca FILE.pem] [--password-stdin]",
        "--customers= --goods= --config= --folder= --series= --ftp-ca= --password-stdin", kPublishHelp}},
      {"collect",
       {CmdCollect,
        "collect (--lines FLAGS [--prices] | --config FILE.ini) [--folder DIR] [--records FILE.csv] [--delete] "
        "[--password-stdin]",
        "--lines= --prices --config= --folder= --records= --delete --password-stdin", kCollectHelp}},
  };
  return commands;
}

// The usage text: on stdout when asked for (--help), else on stderr.
void PrintUsage(FILE* to = stderr) {
  std::fprintf(to, "usage: trelan-data COMMAND ...\n");
  for (const auto& [name, c] : Commands()) std::fprintf(to, "  trelan-data %s\n", c.usage);
  std::fprintf(to, "  trelan-data --help | --version\nSee trelan-data(1) for the CSV columns and the archive names.\n");
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

// Refuses a word that looks like an option the command does not have.
void CheckOptions(const std::string& name, const Command& c, const std::vector<std::string>& args) {
  // The blanks at both ends let whole names be matched: "--price" is not found in " --lines=
  // --prices ", though it is the beginning of a name there.
  std::string known = std::string(" ") + c.options + " ";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty word are passed on to the command as ordinary words.
    if (a.size() < 2 || a[0] != '-') continue;
    if (known.find(" " + a + "= ") != std::string::npos) {
      // When the option is the last word, this steps past the end and the loop stops; the missing
      // value is left for the command to report. A value joined to its option, as in
      // "--series=01", matches neither form and is refused.
      ++i;  // its value may begin with "-"; the command judges it
    } else if (known.find(" " + a + " ") == std::string::npos) {
      throw UsageError(name + ": unknown option '" + a + "'\nusage: trelan-data " + c.usage);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Without a command the usage goes to stderr with the status of a wrong command line; asked for
  // with --help, the same text goes to stdout and counts as success.
  if (argc < 2) {
    PrintUsage();
    return kUsage;
  }
  std::string name = argv[1];
  if (IsHelp(name)) {
    PrintUsage(stdout);
    return kOk;
  }
  if (name == "--version") {
    std::printf("trelan-data: Trelan %s (build %s)\n", TRELAN_VERSION, TRELAN_BUILD);
    return kOk;
  }
  auto it = Commands().find(name);
  if (it == Commands().end()) {
    std::fprintf(stderr, "trelan-data: unknown command '%s'\n", name.c_str());
    PrintUsage();
    return kUsage;
  }
  // With no words after the command, both ends of the range are equal and args is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  // Help is looked for before the options are checked, so it is given even beside a wrong option.
  // It also wins where "-h" stands as an option's value: "--folder -h" prints the help.
  for (const std::string& a : args) {
    if (IsHelp(a)) {
      std::printf("usage: trelan-data %s\n%s", it->second.usage, it->second.help);
      return kOk;
    }
  }
  try {
    // Inside the try because an unknown option is reported by a UsageError, like the mistakes a
    // command finds itself.
    CheckOptions(name, it->second, args);
    return it->second.run(args);
  } catch (const UsageError& e) {
    // The type thrown decides the status: a UsageError gives 2, the other handlers give 1. A
    // command must choose its exception accordingly.
    std::fprintf(stderr, "trelan-data: %s\n", e.what());
    return kUsage;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "trelan-data: %s\n", e.what());
    return kRefused;
  } catch (const trelan::CException& e) {
    // This message is wide text and is turned into UTF-8 for the terminal.
    std::fprintf(stderr, "trelan-data: %s\n", trelan::WideToUtf8(e.ErrorMessage()).c_str());
    return kRefused;
  } catch (const std::exception& e) {
    // Takes what the standard library throws, such as bad_alloc, so that it too ends with a
    // message and a status instead of terminate.
    std::fprintf(stderr, "trelan-data: %s\n", e.what());
    return kRefused;
  }
}
