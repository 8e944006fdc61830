// trelan-cli orders [--sent] [--unsent]   deletes old orders as the orders list does on
//                                         opening, then prints the list's rows
//                                         (both kinds when neither option is given)
// trelan-cli order show N                 the order's header fields, its remark and
//                                         the rows of the order form's line list
//
// Rows are tab-separated, headed by the list's column headers; texts are
// printed as the screens show them, UTF-8, padding included.
#include <memory>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/NardTable.h"
#include "data/RobaTable.h"
#include "platform/Exception.h"
#include "platform/Text.h"
#include "tools/cli/Cli.h"
#include "tools/cli/OrderCommands.h"

namespace trelan::cli {
namespace {

// The first text line of a customer, empty when the code is unknown.
std::string CustomerName(KupacTable& customers, int32_t code) {
  customers.FindAndLoad(code);
  customers.FormatTexts();
  return U8(customers.TextLine(0));
}

int RunOrders(Context& ctx) {
  bool sent = false, unsent = false;
  for (const std::string& a : ctx.args) {
    if (a == "--sent") sent = true;
    else if (a == "--unsent") unsent = true;
    else return UsageError("usage: orders [--sent] [--unsent]");
  }
  if (!sent && !unsent) sent = unsent = true;
  theCfg.Load();
  auto orders = OpenTable<NardTable>(ctx);
  if (!orders) return kFailed;
  auto customers = OpenTable<KupacTable>(ctx);
  if (!customers) return kFailed;
  orders->PurgeOld(theCfg.UnsentPurgeSeconds(), theCfg.SentPurgeSeconds());
  int n = orders->ListOrders(sent, unsent);
  Out("Rbr.\tNaružbina\tVreme\tKupac\tStav.\tIznos\tPoslata");
  for (int k = 1; k <= n; ++k) {
    orders->FormatOrderRow(k);
    Out(U8(orders->RowText()) + "\t" + U8(orders->NumberText()) + "\t" + U8(orders->CreatedText()) + "\t" +
        CustomerName(*customers, orders->RowCustomer()) + "\t" + U8(orders->LineCountText()) + "\t" +
        U8(orders->TotalText()) + "\t" + U8(orders->SentText()));
  }
  return kOk;
}

int RunOrderShow(Context& ctx) {
  int32_t n = 0;
  if (ctx.args.size() != 1 || !ParseInt(ctx.args[0], &n)) return UsageError("usage: order show N");
  theCfg.Load();
  auto orders = OpenTable<NardTable>(ctx);
  if (!orders) return kFailed;
  auto goods = OpenTable<RobaTable>(ctx);
  if (!goods) return kFailed;
  auto customers = OpenTable<KupacTable>(ctx);
  if (!customers) return kFailed;
  NardRec h;
  if (n < 1 || !orders->ReadOrderHeader(n, &h) || h.created == 0) {
    Err("trelan-cli: there is no order " + ctx.args[0]);
    return kFailed;
  }
  // The row texts of the orders list, found by the order's row.
  int rows = orders->ListOrders(true, true);
  for (int k = 1; k <= rows; ++k)
    if (orders->OrderAtRow(k) == n) orders->FormatOrderRow(k);
  orders->SelectOrder(n);
  Out("Narudžbina:\t" + U8(orders->NumberText()));
  Out("Vreme:\t" + U8(orders->CreatedText()));
  Out("Poslata:\t" + U8(orders->SentText()));
  Out("Kupac:\t" + std::to_string(h.customer) + "\t" + CustomerName(*customers, h.customer));
  Out("Dostava:\t" + std::to_string(h.delivery) + "\t" + U8(theCfg.DeliveryItem(h.delivery)));
  Out("Rok plaćanja:\t" + std::to_string(h.term));
  Out("Stav.:\t" + U8(orders->LineCountText()));
  Out("Iznos:\t" + U8(orders->TotalText()));
  Out("Napomena:\t" + U8(orders->RemarkText()));
  Out("Roba\tKoličina\tCena\tŠifra\tRbr.");
  for (int32_t i = 1; i <= orders->GetLineCount(); ++i) {
    orders->FormatLineRow(i);
    ItemRec line;
    std::string name;
    if (orders->ReadLine(n, i, &line)) {
      std::string code = GetField(line.code, ItemRec::kCodeWidth - 1);
      if (goods->FindAndLoad(code.c_str()) != 0) {
        goods->FormatTexts();
        name = U8(goods->NameText());
      }
    }
    Out(name + "\t" + U8(orders->QtyText()) + "\t" + U8(orders->PriceText()) + "\t" + U8(orders->CodeText()) +
        "\t" + U8(orders->LineNoText()));
  }
  return kOk;
}

}  // namespace

TRELAN_CLI_COMMAND("orders", "orders [--sent] [--unsent]", RunOrders);
TRELAN_CLI_ORDER_SUBCOMMAND("show", "order show N", RunOrderShow);

}  // namespace trelan::cli
