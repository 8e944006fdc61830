// trelan-cli commands that work on orders and talk to the server, all
// through CTrelanDoc as the program's own commands do:
//
//   order new --customer CODE [--term T] [--delivery D] [--remark TEXT]
//             --line CODE:QTY[:PRICE] ...        prints the new order's index
//   order line N --set LINE=CODE:QTY:PRICE       prints the line's number
//                                                (LINE = count + 1 appends)
//   order line N --delete LINE                   prints the lines left
//   order delete N [--yes]
//   send N [--yes]       a resend is confirmed only with --yes
//   download             progress lines and the outcome on stderr
//   ftp-test             the FTP settings' "Test"
//
// Exit status 0 when the order was stored, deleted, sent, or the download
// ended with one of its two final messages; 1 when something was refused,
// declined or failed (the message says which); 2 for a wrong command line.
//
// D is the delivery option's index from 0, as the order records it. A line
// without a price takes the goods table's price. Lines are checked as the
// order form checks them (a known goods code unless unknown codes are
// allowed, a quantity other than 0, and a price of 0 only when confirmed)
// before anything is stored.
#include <optional>
#include <string>
#include <vector>

#include "data/CfgFiles.h"
#include "data/OrderLineCheck.h"
#include "ftp/FtpSession.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "sync/FtpConnect.h"
#include "sync/TrelanDoc.h"
#include "tools/cli/Cli.h"
#include "tools/cli/OrderCommands.h"

namespace trelan::cli {
namespace {

struct LineArg {
  std::string code;  // windows-1250, at most 14 bytes
  double qty = 0;
  std::optional<double> price;
};

// "CODE:QTY[:PRICE]" (priceRequired: "CODE:QTY:PRICE"). The code may not
// hold ":"; it is converted to the device's code page.
bool ParseLine(const std::string& text, bool priceRequired, LineArg* line, std::string* why) {
  size_t c1 = text.find(':');
  if (c1 == std::string::npos || c1 == 0) {
    *why = "a line is CODE:QTY" + std::string(priceRequired ? ":PRICE" : "[:PRICE]") + ", got '" + text + "'";
    return false;
  }
  size_t c2 = text.find(':', c1 + 1);
  bool lossless = true;
  line->code = WideToAnsi(Utf8ToWide(text.substr(0, c1)), &lossless);
  if (!lossless || line->code.size() > ItemRec::kCodeWidth - 1) {
    *why = "goods code '" + text.substr(0, c1) + "' is longer than 14 characters or not in the code page";
    return false;
  }
  std::string qty = text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
  if (!ParseDouble(qty, &line->qty)) {
    *why = "quantity '" + qty + "' is not a number";
    return false;
  }
  if (c2 != std::string::npos) {
    double price;
    if (!ParseDouble(text.substr(c2 + 1), &price)) {
      *why = "price '" + text.substr(c2 + 1) + "' is not a number";
      return false;
    }
    line->price = price;
  } else if (priceRequired) {
    *why = "a line is CODE:QTY:PRICE, got '" + text + "'";
    return false;
  }
  return true;
}

// The order form's checks of a line before it is stored; fills in the
// goods table's price when none was given. Returns kOk or the exit status.
int CheckLine(CTrelanDoc& doc, LineArg* line) {
  int32_t found = line->code == "0" ? 0 : doc.FindGoods(line->code.c_str());
  if (!line->price) line->price = found != 0 ? doc.Roba().Current().cena : 0;
  switch (CheckOrderLine(line->code, found != 0, line->qty, *line->price, doc.Cfg().trelan)) {
    case LineCheck::kRefusedCode:
      Err("trelan-cli: goods code '" + WideToUtf8(AnsiToWide(line->code)) + "' is not in the goods table");
      return kFailed;
    case LineCheck::kRefusedQty:
      Err("trelan-cli: the quantity of goods '" + WideToUtf8(AnsiToWide(line->code)) + "' is 0");
      return kFailed;
    case LineCheck::kRefusedPrice:
      Err("trelan-cli: the price of goods '" + WideToUtf8(AnsiToWide(line->code)) + "' is not a number");
      return kFailed;
    case LineCheck::kAskZeroPrice:
      return ConfirmZeroPrice() ? kOk : kFailed;
    case LineCheck::kAccepted:
      break;
  }
  return kOk;
}

bool ParseOrderIndex(const std::string& text, int32_t* n) { return ParseInt(text, n) && *n >= 1; }

int RunOrderNew(Context& ctx) {
  std::optional<int32_t> customer, term, delivery;
  std::optional<std::string> remark;
  std::vector<LineArg> lines;
  const auto& a = ctx.args;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& opt = a[i];
    if (i + 1 >= a.size()) return UsageError("order new: " + opt + " needs a value");
    const std::string& value = a[++i];
    int32_t v;
    if (opt == "--customer" || opt == "--term" || opt == "--delivery") {
      if (!ParseInt(value, &v)) return UsageError("order new: " + opt + " '" + value + "' is not an integer");
      (opt == "--customer" ? customer : opt == "--term" ? term : delivery) = v;
    } else if (opt == "--remark") {
      remark = value;
    } else if (opt == "--line") {
      LineArg line;
      std::string why;
      if (!ParseLine(value, false, &line, &why)) return UsageError("order new: " + why);
      lines.push_back(line);
    } else {
      return UsageError("order new: unknown option '" + opt + "'");
    }
  }
  if (!customer) return UsageError("order new: --customer CODE is required");
  if (lines.empty()) return UsageError("order new: at least one --line CODE:QTY[:PRICE] is required");

  theCfg.Load();
  CTrelanDoc doc(theCfg);
  for (LineArg& line : lines)
    if (int rc = CheckLine(doc, &line); rc != kOk) return rc;
  doc.SelectOrder(0);
  doc.SetCustomer(*customer);
  if (term) doc.SetPaymentTerm(*term);
  if (delivery) doc.SetDelivery(*delivery);
  if (remark) doc.SetRemark(Utf8ToWide(*remark));
  for (const LineArg& line : lines) {
    doc.StoreLine(line.code.c_str(), line.qty, *line.price);
    doc.ClearLine();
  }
  Out(std::to_string(doc.GetCurrentOrderIndex()));
  return kOk;
}

int RunOrderLine(Context& ctx) {
  const auto& a = ctx.args;
  int32_t n;
  if (a.size() != 3 || !ParseOrderIndex(a[0], &n) || (a[1] != "--set" && a[1] != "--delete"))
    return UsageError("usage: order line N --set LINE=CODE:QTY:PRICE | --delete LINE");
  theCfg.Load();
  CTrelanDoc doc(theCfg);
  if (!doc.IsOrder(n)) {
    Err("trelan-cli: there is no order " + a[0]);
    return kFailed;
  }
  doc.SelectOrder(n);
  const int32_t count = doc.GetLineCount();
  if (a[1] == "--delete") {
    int32_t lineNo;
    if (!ParseInt(a[2], &lineNo)) return UsageError("order line: LINE '" + a[2] + "' is not an integer");
    if (lineNo < 1 || lineNo > count) {
      Err("trelan-cli: order " + a[0] + " has no line " + a[2]);
      return kFailed;
    }
    doc.DeleteLine(lineNo);
    Out(std::to_string(doc.GetLineCount()));
    return kOk;
  }
  size_t eq = a[2].find('=');
  int32_t lineNo;
  LineArg line;
  std::string why;
  if (eq == std::string::npos || !ParseInt(a[2].substr(0, eq), &lineNo))
    return UsageError("order line: --set takes LINE=CODE:QTY:PRICE");
  if (!ParseLine(a[2].substr(eq + 1), true, &line, &why)) return UsageError("order line: " + why);
  if (lineNo < 1 || lineNo > count + 1) {
    Err("trelan-cli: order " + a[0] + " has no line " + std::to_string(lineNo) + " (a new line is " +
        std::to_string(count + 1) + ")");
    return kFailed;
  }
  if (int rc = CheckLine(doc, &line); rc != kOk) return rc;
  // A line past the last one is appended: LoadLine then leaves the working
  // line empty.
  char code[ItemRec::kCodeWidth];
  double qty, price;
  doc.LoadLine(lineNo <= count ? lineNo : 0, code, &qty, &price);
  Out(std::to_string(doc.StoreLine(line.code.c_str(), line.qty, *line.price)));
  doc.ClearLine();
  return kOk;
}

int RunOrderDelete(Context& ctx) {
  int32_t n;
  if (ctx.args.size() != 1 || !ParseOrderIndex(ctx.args[0], &n)) return UsageError("usage: order delete N [--yes]");
  theCfg.Load();
  CTrelanDoc doc(theCfg);
  if (!doc.IsOrder(n)) {
    Err("trelan-cli: there is no order " + ctx.args[0]);
    return kFailed;
  }
  doc.DeleteOrder(n);
  return doc.IsOrder(n) ? kFailed : kOk;
}

int RunSend(Context& ctx) {
  int32_t n;
  if (ctx.args.size() != 1 || !ParseInt(ctx.args[0], &n)) return UsageError("usage: send N [--yes]");
  theCfg.Load();
  CTrelanDoc doc(theCfg);
  return doc.SendOrder(n) ? kOk : kFailed;
}

int RunDownload(Context& ctx) {
  if (!ctx.args.empty()) return UsageError("usage: download");
  theCfg.Load();
  CTrelanDoc doc(theCfg);
  return doc.DownloadData() ? kOk : kFailed;
}

int RunFtpTest(Context& ctx) {
  if (!ctx.args.empty()) return UsageError("usage: ftp-test");
  theCfg.Load();
  if (!trelan::RunFtpTest(FtpSettings::Of(theCfg.local))) return kFailed;
  return kOk;
}

}  // namespace

TRELAN_CLI_ORDER_SUBCOMMAND("new",
                            "order new --customer CODE [--term T] [--delivery D] [--remark TEXT] "
                            "--line CODE:QTY[:PRICE] ...",
                            RunOrderNew);
TRELAN_CLI_ORDER_SUBCOMMAND("line", "order line N --set LINE=CODE:QTY:PRICE | --delete LINE", RunOrderLine);
TRELAN_CLI_ORDER_SUBCOMMAND("delete", "order delete N [--yes]", RunOrderDelete);
TRELAN_CLI_COMMAND("send", "send N [--yes]", RunSend);
TRELAN_CLI_COMMAND("download", "download", RunDownload);
TRELAN_CLI_COMMAND("ftp-test", "ftp-test", RunFtpTest);

}  // namespace trelan::cli
