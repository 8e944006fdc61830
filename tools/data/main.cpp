// trelan-data COMMAND ...: the office's data tool (see DataTool.h).
// Exit status 0 on success, 1 when an input is refused or an output cannot
// be written, 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/Exception.h"
#include "platform/Text.h"
#include "tools/data/DataTool.h"

namespace {

using namespace trelan::datatool;

// run receives the arguments after the command's name and returns the exit status of the program;
// usage is the line PrintUsage shows for it.
struct Command {
  int (*run)(const std::vector<std::string>&);
  const char* usage;
};

// The table is built at the first call. Being a std::map, it makes PrintUsage list the commands in
// alphabetical order, not in the order written here.
const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> commands = {
      {"customers", {CmdCustomers, "customers IN.csv OUT.dat"}},
      {"goods", {CmdGoods, "goods IN.csv OUT.dat"}},
      {"changes", {CmdChanges, "changes OLD.dat NEW.csv OUT.upd [--kind customers|goods]"}},
      {"config", {CmdConfig, "config IN.ini OUT.cfg"}},
      {"pack", {CmdPack, "pack --series SS --update NNN FILE... OUTDIR"}},
      {"orders", {CmdOrders, "orders FILE.txt... --lines FLAGS [--prices]"}},
      {"demo", {CmdDemo, "demo OUTDIR [--customers N --goods M]"}},
  };
  return commands;
}

void PrintUsage() {
  std::fprintf(stderr, "usage: trelan-data COMMAND ...\n");
  for (const auto& [name, c] : Commands()) std::fprintf(stderr, "  trelan-data %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage();
    return kUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h") {
    PrintUsage();
    return kOk;
  }
  auto it = Commands().find(name);
  if (it == Commands().end()) {
    std::fprintf(stderr, "trelan-data: unknown command '%s'\n", name.c_str());
    PrintUsage();
    return kUsage;
  }
  // argc is at least 2 here, so the range is valid and is empty when nothing follows the command.
  // args[0] is the first word after the command's name.
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    // Commands report trouble by throwing. A UsageError ends in kUsage, the other kinds in
    // kRefused. The std::exception handler stands last, to pick up library errors such as a failed
    // allocation.
    return it->second.run(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "trelan-data: %s\n", e.what());
    return kUsage;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "trelan-data: %s\n", e.what());
    return kRefused;
  } catch (const trelan::CException& e) {
    std::fprintf(stderr, "trelan-data: %s\n", trelan::WideToUtf8(e.ErrorMessage()).c_str());
    return kRefused;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trelan-data: %s\n", e.what());
    return kRefused;
  }
}
