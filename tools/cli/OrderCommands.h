// The "order" command of trelan-cli is shared by several command files
// (cmd_sync.cpp: new, line, delete; cmd_orders.cpp: show). Each file
// registers its subcommands here with TRELAN_CLI_ORDER_SUBCOMMAND; every
// registration (re)registers the one "order" command with the same
// dispatcher, so the files need not know of each other.
//
//   TRELAN_CLI_ORDER_SUBCOMMAND("show", "order show N", RunOrderShow);
//
// The handler gets the words after the subcommand's name in ctx.args.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "tools/cli/Cli.h"

namespace trelan::cli {

struct OrderSubcommand {
  std::string usage;
  Handler run;
};

inline std::map<std::string, OrderSubcommand>& OrderSubcommands() {
  static std::map<std::string, OrderSubcommand> subcommands;
  return subcommands;
}

// "order SUB ARGS...": runs SUB with ARGS; "order" alone or "order help"
// lists the subcommands on stderr.
inline int RunOrderCommand(Context& ctx) {
  if (ctx.args.empty() || ctx.args[0] == "help") {
    for (const auto& [name, sub] : OrderSubcommands()) std::fprintf(stderr, "  %s\n", sub.usage.c_str());
    return ctx.args.empty() ? kUsage : kOk;
  }
  auto it = OrderSubcommands().find(ctx.args[0]);
  if (it == OrderSubcommands().end()) return UsageError("unknown order subcommand '" + ctx.args[0] + "'");
  Context sub = ctx;
  sub.args.erase(sub.args.begin());
  return it->second.run(sub);
}

inline bool RegisterOrderSubcommand(const std::string& name, const std::string& usage, Handler run) {
  OrderSubcommands()[name] = {usage, std::move(run)};
  return Register({"order", "order SUBCOMMAND ... (order help lists them)", RunOrderCommand});
}

}  // namespace trelan::cli

#define TRELAN_CLI_ORDER_SUBCOMMAND(name, usage, fn)                     \
  static const bool TRELAN_CLI_CONCAT(order_registered_, __LINE__) = \
      ::trelan::cli::RegisterOrderSubcommand(name, usage, fn)
