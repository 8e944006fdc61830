// trelan-cli config                       the settings of both configuration files
// trelan-cli config set NAME=VALUE ...    change settings the settings dialogs edit
#include <cstdio>
#include <functional>
#include <map>

#include "data/CfgFiles.h"
#include "data/InputChecks.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "tools/cli/Cli.h"

namespace trelan::cli {
namespace {

// Prints the program's settings as NAME=VALUE lines, or changes some of the local ones under
// checks on each field and on related fields together. RunConfig loads both records into theCfg
// first, and the printing and the setting work from that shared object. A change goes through
// three stages: all words are parsed, the values are applied to a copy of the local record, and
// the copy replaces the original and is saved. Any refusal before the last stage leaves the
// settings and their file as they were.
void PrintConfig() {
  const LocalCfgRec& l = theCfg.local;
  const TrelanCfgRec& t = theCfg.trelan;
  auto num = [](const char* name, long long v) { Out(Format("%s=%lld", name, v)); };
  auto text = [](const char* name, const std::u16string& v) { Out(std::string(name) + "=" + WideToUtf8(v)); };
  num("oprCode", l.oprCode);
  text("oprName", FieldText(l.oprName));
  num("nextOrderNo", l.nextOrderNo);
  num("autoDelete", l.autoDelete);
  num("keepUnsent", l.keepUnsent);
  num("keepUnsentUnit", l.keepUnsentUnit);
  num("keepSent", l.keepSent);
  num("keepSentUnit", l.keepSentUnit);
  num("updSeries", l.updSeries);
  num("updNext", l.updNext);
  text("ftpAddress", FieldText(l.ftpAddress));
  text("ftpUser", FieldText(l.ftpUser));
  // The password is never shown: only whether one is set.
  Out(FieldText(l.ftpPassword).empty() ? "ftpPassword=" : "ftpPassword=***");
  num("ftpPort", l.ftpPort);
  text("ftpDataFolder", FieldText(l.ftpDataFolder));
  text("ftpOrderFolder", FieldText(l.ftpOrderFolder));
  text("deliveryList", FieldText(l.deliveryList));
  num("allowUnknownGoods", t.allowUnknownGoods);
  num("priceEditable", t.priceEditable);
  num("balanceRows", t.balanceRows);
  num("termEditable", t.termEditable);
  text("deliveryOptions", AnsiToWide(t.deliveryOptions, sizeof t.deliveryOptions));
  num("orderFileLines", t.orderFileLines);
  num("orderLinePrices", t.orderLinePrices);
}

// One editable field: applies a text to the record, or returns the message
// the settings dialog would show.
using Setter = std::function<std::optional<std::u16string>(LocalCfgRec&, const std::u16string&)>;

// The returned function keeps the member pointer and range by value, so it can live in the table.
// The text is checked before the range because n means nothing until it has parsed; with range 0
// to 1, "2" yields a message and the record is untouched. Without a range any int32 passes.
Setter IntField(int32_t LocalCfgRec::*member, std::optional<std::pair<int32_t, int32_t>> range = std::nullopt) {
  return [member, range](LocalCfgRec& r, const std::u16string& v) -> std::optional<std::u16string> {
    int32_t n = 0;
    if (auto m = CheckIntegerText(v, &n)) return m;
    if (range)
      if (auto m = CheckRange(n, range->first, range->second)) return m;
    r.*member = n;
    return std::nullopt;
  };
}

// N is deduced from the field's array, so one template serves fields of different lengths. The
// length is checked before the copy, and a text that is too long is refused rather than stored.
template <size_t N>
Setter TextField(char16_t (LocalCfgRec::*member)[N]) {
  return [member](LocalCfgRec& r, const std::u16string& v) -> std::optional<std::u16string> {
    if (auto m = CheckMaxChars(v, FieldChars(member))) return m;
    SetFieldText(r.*member, v);
    return std::nullopt;
  };
}

// Built on first use. This table decides what can be set: updSeries, updNext, deliveryList and all
// central settings are printed but have no entry, so "config set" rejects them.
const std::map<std::string, Setter>& Setters() {
  static const std::map<std::string, Setter> setters = {
      {"oprCode", IntField(&LocalCfgRec::oprCode)},
      {"oprName", TextField(&LocalCfgRec::oprName)},
      {"nextOrderNo", IntField(&LocalCfgRec::nextOrderNo)},
      {"ftpAddress", TextField(&LocalCfgRec::ftpAddress)},
      {"ftpUser", TextField(&LocalCfgRec::ftpUser)},
      {"ftpPassword", TextField(&LocalCfgRec::ftpPassword)},
      {"ftpPort", IntField(&LocalCfgRec::ftpPort, std::pair{kMinFtpPort, kMaxFtpPort})},
      {"ftpDataFolder", TextField(&LocalCfgRec::ftpDataFolder)},
      {"ftpOrderFolder", TextField(&LocalCfgRec::ftpOrderFolder)},
      {"autoDelete", IntField(&LocalCfgRec::autoDelete, std::pair{0, 1})},
      {"keepUnsent", IntField(&LocalCfgRec::keepUnsent)},
      {"keepUnsentUnit", IntField(&LocalCfgRec::keepUnsentUnit)},
      {"keepSent", IntField(&LocalCfgRec::keepSent)},
      {"keepSentUnit", IntField(&LocalCfgRec::keepSentUnit)},
  };
  return setters;
}

// For values that are well formed but not acceptable: exit status 1, where a malformed command
// line gives 2 through UsageError.
int Refuse(const std::u16string& message) {
  ShowMessage(message, MsgButtons::Ok, MsgIcon::Exclamation);
  return kFailed;
}

int SetConfig(Context& ctx) {
  std::vector<std::pair<std::string, std::u16string>> changes;
  bool passwordFromStdin = false;
  // Starts at 1 because the first word is "set" itself.
  for (size_t i = 1; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    if (a == "--password-stdin") {
      passwordFromStdin = true;
      continue;
    }
    size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return UsageError("config set: expected NAME=VALUE, got '" + a + "'");
    std::string name = a.substr(0, eq);
    if (!Setters().count(name)) return UsageError("config set: '" + name + "' cannot be set");
    // A password on the command line would be visible to every user of the
    // machine in the process list.
    if (name == "ftpPassword")
      return UsageError("config set: give the password on standard input with --password-stdin");
    // Only the first '=' separates, so "ftpUser=a=b" sets "a=b", and "ftpUser=" sets an empty
    // text.
    changes.emplace_back(name, Utf8ToWide(a.substr(eq + 1)));
  }
  // Read only after every word has been accepted, so a wrong command line never waits for input.
  if (passwordFromStdin) {
    // stdio, not iostream: the streams' set-up would cost every command at
    // start.
    std::string line;
    // c is an int so that EOF stays distinct from every byte value. Reading stops at the first
    // line feed, and a carriage return before it is dropped below.
    for (int c; (c = std::getchar()) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    changes.emplace_back("ftpPassword", Utf8ToWide(line));
  }
  if (changes.empty()) return UsageError("config set: nothing to set");

  LocalCfgRec edited = theCfg.local;
  bool operatorEdited = false;
  bool retentionEdited = false;
  // Applied in the order given, so when a name is repeated the last value stands.
  for (const auto& [name, value] : changes) {
    if (auto m = Setters().at(name)(edited, value)) return Refuse(*m);
    // The joint checks wait until the loop is over, so related fields may come in any order. They
    // run only for a group that was touched: changing ftpPort is not refused because of the
    // operator fields.
    operatorEdited |= name == "oprCode" || name == "oprName" || name == "nextOrderNo";
    retentionEdited |= name.rfind("keep", 0) == 0;
  }
  // The operator and retention dialogs check their fields together on OK.
  if (operatorEdited)
    if (auto m = CheckOperator(edited.oprCode, FieldText(edited.oprName), edited.nextOrderNo)) return Refuse(*m);
  if (retentionEdited)
    if (auto m = CheckRetention(edited.keepUnsent, edited.keepUnsentUnit, edited.keepSent, edited.keepSentUnit))
      return Refuse(*m);
  theCfg.local = edited;
  theCfg.SaveLocal();
  return kOk;
}

int RunConfig(Context& ctx) {
  theCfg.Load();
  if (ctx.args.empty()) {
    PrintConfig();
    return kOk;
  }
  if (ctx.args[0] == "set") return SetConfig(ctx);
  return UsageError("config: unknown subcommand '" + ctx.args[0] + "'");
}

}  // namespace

// Registration happens while static objects are initialised, so the command is known before main
// runs.
TRELAN_CLI_COMMAND("config", "config | config set NAME=VALUE ... [--password-stdin]", RunConfig);

}  // namespace trelan::cli
