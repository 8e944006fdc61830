// The screenshot tool's catalogue. Each screen registers itself with a name
// and a function that builds it, ready to be shown (its OnInitDialog run),
// in the program folder that the tool prepared (configuration loaded, demo
// data in place). The tool renders it at each screen size:
//
//   TRELAN_SCREEN("operator", [](ScreenEnv& env) -> std::unique_ptr<QWidget> {
//     auto dlg = std::make_unique<trelan::ui::COprDlg>();
//     dlg->InitDialog();
//     return dlg;
//   });
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace trelan::screens {

struct ScreenEnv {
  std::string folder;  // the program folder, ending in "/"
};

using ScreenFactory = std::function<std::unique_ptr<QWidget>(ScreenEnv&)>;

struct ScreenRegistrar {
  ScreenRegistrar(const char* name, ScreenFactory factory);
};

#define TRELAN_SCREEN_CAT2(a, b) a##b
#define TRELAN_SCREEN_CAT(a, b) TRELAN_SCREEN_CAT2(a, b)
#define TRELAN_SCREEN(name, factory) \
  static ::trelan::screens::ScreenRegistrar TRELAN_SCREEN_CAT(screenRegistrar_, __LINE__)(name, factory)

}  // namespace trelan::screens
