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
#include "platform/Exception.h"
#include "platform/Text.h"
#include "sync/TrelanDoc.h"
#include "tools/cli/Cli.h"
#include "tools/cli/OrderCommands.h"

namespace trelan::cli {
namespace {

// Opens the document on the program folder; an open error has been
// reported by the table itself.
std::unique_ptr<CTrelanDoc> OpenDoc() {
  try {
    return std::make_unique<CTrelanDoc>(theCfg);
  } catch (const CException&) {
    return nullptr;
  }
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
  auto doc = OpenDoc();
  if (!doc) return kFailed;
  doc->PurgeOldOrders();
  int n = doc->ListOrders(sent, unsent);
  Out("Rbr.\tNaružbina\tVreme\tKupac\tStav.\tIznos\tPoslata");
  Row line;
  for (int k = 1; k <= n; ++k) {
    const OrderListRow row = doc->OrderRowAt(k);
    const OrderRowTexts& o = row.order;
    line.Cell(o.row).Cell(o.number).Cell(o.created).Cell(row.customer.lines[0]);
    line.Cell(o.lineCount).Cell(o.total).Cell(o.sent).Out();
  }
  return kOk;
}

int RunOrderShow(Context& ctx) {
  int32_t n = 0;
  if (ctx.args.size() != 1 || !ParseInt(ctx.args[0], &n)) return UsageError("usage: order show N");
  theCfg.Load();
  auto doc = OpenDoc();
  if (!doc) return kFailed;
  if (!doc->IsOrder(n)) {
    Err("trelan-cli: there is no order " + ctx.args[0]);
    return kFailed;
  }
  // The row texts of the orders list, found by the order's row.
  OrderListRow row;
  int rows = doc->ListOrders(true, true);
  for (int k = 1; k <= rows; ++k)
    if (doc->OrderAtRow(k) == n) row = doc->OrderRowAt(k);
  doc->SelectOrder(n);
  const int32_t customer = doc->GetCustomer();
  const int32_t delivery = doc->GetDelivery();
  Out("Narudžbina:\t" + U8(row.order.number));
  Out("Vreme:\t" + U8(row.order.created));
  Out("Poslata:\t" + U8(row.order.sent));
  Out("Kupac:\t" + std::to_string(customer) + "\t" + U8(doc->Kupac().TextsForCode(customer).lines[0]));
  Out("Dostava:\t" + std::to_string(delivery) + "\t" + U8(doc->GetDeliveryName(delivery)));
  Out("Rok plaćanja:\t" + std::to_string(doc->GetPaymentTerm()));
  Out("Stav.:\t" + U8(row.order.lineCount));
  Out("Iznos:\t" + U8(row.order.total));
  Out("Napomena:\t" + U8(doc->GetRemark()));
  Out("Roba\tKoličina\tCena\tŠifra\tRbr.");
  for (int32_t i = 1; i <= doc->GetLineCount(); ++i) {
    const OrderLineRow line = doc->LineRowAt(i);
    const std::string name = line.goods.recNo != 0 ? U8(line.goods.name) : std::string();
    Out(name + "\t" + U8(line.line.qty) + "\t" + U8(line.line.price) + "\t" + U8(line.line.code) + "\t" +
        U8(line.line.lineNo));
  }
  return kOk;
}

}  // namespace

TRELAN_CLI_COMMAND("orders", "orders [--sent] [--unsent]", RunOrders);
TRELAN_CLI_ORDER_SUBCOMMAND("show", "order show N", RunOrderShow);

}  // namespace trelan::cli
