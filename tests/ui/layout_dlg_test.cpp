// The order's dialogs on a screen of another size: their lists span the
// width less the margins, and the controls named for each follow the
// list's edges, whatever the width.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/ui/DialogFolder.h"
#include "tests/ui/UiTest.h"
#include "ui/Layout.h"
#include "ui/OrdersDlg.h"
#include "ui/RbTraziDlg.h"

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

}  // namespace
}  // namespace trelan::ui
