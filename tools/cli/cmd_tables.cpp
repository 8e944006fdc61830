// trelan-cli customers get CODE             the customer's three text lines and three amounts
// trelan-cli customers search TEXT          code and text lines of every match, tab-separated
// trelan-cli goods get CODE                 the article's texts as the order form shows them
// trelan-cli goods search TEXT              the rows of the goods search list, tab-separated
// trelan-cli apply customers|goods full|changes
//                                           rebuild the index / merge the change file
//
// Texts are printed as the screens show them, UTF-8, padding included.
#include <memory>
#include <string>

#include "data/KupacTable.h"
#include "data/RobaTable.h"
#include "platform/Exception.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "tools/cli/Cli.h"

namespace trelan::cli {
namespace {

int CustomersCommand(Context& ctx) {
  if (ctx.args.size() != 2 || (ctx.args[0] != "get" && ctx.args[0] != "search"))
    return UsageError("usage: customers get CODE | customers search TEXT");
  int code = 0;
  if (ctx.args[0] == "get" && !ParseInt(ctx.args[1], &code))
    return UsageError("customers get: CODE must be a whole number");
  auto t = OpenTable<KupacTable>(ctx);
  if (!t) return kFailed;
  if (ctx.args[0] == "get") {
    if (t->FindAndLoad(code) == 0) {
      ShowMessage(u"Nema kupca sa tom šifrom!", MsgButtons::Ok, MsgIcon::Exclamation);
      return kFailed;
    }
    t->FormatTexts();
    for (int i = 0; i < 3; ++i) Out(U8(t->TextLine(i)));
    for (auto a : {KupacTable::kSaldo, KupacTable::kUValuti, KupacTable::kVanValute}) Out(U8(t->AmountText(a)));
    return kOk;
  }
  int n = t->SearchByName(Utf8ToWide(ctx.args[1]));
  Row row;
  for (int k = 1; k <= n; ++k) {
    t->SelectMatch(k);
    row.Cell(std::to_string(t->MatchCode(k))).Cell(t->TextLine(0)).Cell(t->TextLine(1)).Cell(t->TextLine(2)).Out();
  }
  return kOk;
}

int GoodsCommand(Context& ctx) {
  if (ctx.args.size() != 2 || (ctx.args[0] != "get" && ctx.args[0] != "search"))
    return UsageError("usage: goods get CODE | goods search TEXT");
  auto t = OpenTable<RobaTable>(ctx);
  if (!t) return kFailed;
  if (ctx.args[0] == "get") {
    std::string code = WideToAnsi(Utf8ToWide(ctx.args[1]));
    if (t->FindAndLoad(code.c_str()) == 0) {
      Err("trelan-cli: no goods with the code " + ctx.args[1]);
      return kFailed;
    }
    t->FormatTexts();
    Out(U8(t->NameText()));
    Out("Mera: " + U8(t->MeraText()) + "; Pak: " + U8(t->PakText()) + "; Rok: " + U8(t->RokText()));
    Out("Zaliha: " + U8(t->ZalihaText()));
    Out(U8(t->CenaText()));
    return kOk;
  }
  int n = t->SearchByName(Utf8ToWide(ctx.args[1]));
  Out("Roba\tCena\tZaliha\tŠifra\tRbr.");
  Row row;
  for (int k = 1; k <= n; ++k) {
    t->SelectMatch(k);
    row.Cell(t->NameText()).Cell(t->CenaText()).Cell(t->ZalihaText()).Cell(t->CodeText()).Cell(t->MatchNoText()).Out();
  }
  return kOk;
}

int ApplyCommand(Context& ctx) {
  if (ctx.args.size() != 2 || (ctx.args[0] != "customers" && ctx.args[0] != "goods") ||
      (ctx.args[1] != "full" && ctx.args[1] != "changes"))
    return UsageError("usage: apply customers|goods full|changes");
  bool full = ctx.args[1] == "full";
  if (ctx.args[0] == "customers") {
    auto t = OpenTable<KupacTable>(ctx);
    if (!t) return kFailed;
    t->ApplyUpdates(full);
  } else {
    auto t = OpenTable<RobaTable>(ctx);
    if (!t) return kFailed;
    t->ApplyUpdates(full);
  }
  return kOk;
}

}  // namespace

TRELAN_CLI_COMMAND("customers", "customers get CODE | customers search TEXT", CustomersCommand);
TRELAN_CLI_COMMAND("goods", "goods get CODE | goods search TEXT", GoodsCommand);
TRELAN_CLI_COMMAND("apply", "apply customers|goods full|changes", ApplyCommand);

}  // namespace trelan::cli
