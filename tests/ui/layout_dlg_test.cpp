// The order's dialogs on a screen of another size: their lists span the
// width less the margins, and the controls named for each follow the
// list's edges, whatever the width.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/ui/DialogFolder.h"
#include "tests/ui/UiTest.h"
#include "ui/Layout.h"
#include "ui/ListView.h"
#include "ui/OrdersDlg.h"
#include "ui/RbTraziDlg.h"
#include "ui/ZaglavDlg.h"

namespace trelan::ui {
namespace {

using test::DialogFolder;

struct LayoutCase {
  const char* name;
  std::function<std::unique_ptr<CDialog>(CTrelanDoc&)> make;
  std::vector<int> stretched;
  int reference;
  std::vector<int> left;
  std::vector<int> right;
};

TEST(DialogLayout, ListsSpanTheWidthAndTheNamedControlsFollowTheirEdges) {
  DialogFolder folder;
  std::vector<LayoutCase> cases = {
      {"header", [](CTrelanDoc& doc) { return std::make_unique<CZaglavDlg>(doc, theCfg); },
       {IDC_ZG_LINES, IDC_ZG_BALANCES}, IDC_ZG_LINES,
       {IDC_ZG_BALANCES, IDC_ZG_NAME_LABEL, IDC_ZG_CODE_LABEL, IDC_ZG_PREV, IDC_ZG_TERM_LABEL}, {IDC_ZG_BALANCES}},
      {"goods", [](CTrelanDoc& doc) { return std::make_unique<CRbTraziDlg>(doc.Roba()); },
       {IDC_RB_LIST}, IDC_RB_LIST,
       {IDC_RB_TITLE, IDC_RB_NAME_LABEL, IDC_RB_PRICE_LABEL, IDC_RB_PRICE}, {IDC_RB_SEARCH, IDCANCEL}},
      {"orders", [](CTrelanDoc& doc) { return std::make_unique<COrdersDlg>(doc); },
       {IDC_OL_LIST}, IDC_OL_LIST, {IDC_OL_TITLE, IDC_OL_SENT}, {IDCANCEL}},
  };
  for (const LayoutCase& c : cases) {
    for (QSize size : {QSize(480, 640), QSize(640, 480), QSize(240, 320)}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
      std::unique_ptr<CDialog> d = c.make(*folder.doc);
      d->InitDialog();
      d->resize(size);
      test::ShowActive(d.get());
      const int margin = LayoutMargin();
      for (int id : c.stretched) {
        QRect g = d->GetDlgItem(id)->geometry();
        const ControlTemplate* t = d->Template().Find(id);
        QRect tg = DluToPixels(t->x, t->y, t->cx, t->cy, d->Units());
        EXPECT_EQ(g.x(), margin) << id;
        EXPECT_EQ(g.width(), d->width() - 2 * margin) << id;
        EXPECT_EQ(g.y(), tg.y()) << id;
        EXPECT_EQ(g.height(), tg.height()) << id;
      }
      QRect ref = d->GetDlgItem(c.reference)->geometry();
      for (int id : c.left) EXPECT_EQ(d->GetDlgItem(id)->geometry().left(), ref.left()) << id;
      for (int id : c.right) EXPECT_EQ(d->GetDlgItem(id)->geometry().right(), ref.right()) << id;
    }
  }
}

TEST(DialogLayout, TheBalancesKeepTheirAmountsWholeOnANarrowScreen) {
  DialogFolder folder;
  for (int width : {240, 480}) {
    SCOPED_TRACE(width);
    CZaglavDlg d(*folder.doc, theCfg);
    d.InitDialog();
    d.resize(width, 320);
    test::ShowActive(&d);
    CListView* list = d.List(IDC_ZG_BALANCES);
    const int x = list->XWidth();
    EXPECT_EQ(list->columnWidth(1), 15 * x);
    EXPECT_LE(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width());
    // Where both fit, the labels keep their width.
    if (width == 480) {
      EXPECT_EQ(list->columnWidth(0), 20 * x);
    }
  }
}

}  // namespace
}  // namespace trelan::ui
