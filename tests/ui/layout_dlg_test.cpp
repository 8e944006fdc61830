// The order's dialogs on a screen of another size: their lists span the
// width less the margins, and the controls named for each follow the
// list's edges, whatever the width.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <memory>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>

#include "tests/ui/DialogFolder.h"
#include "tests/ui/UiTest.h"
#include "ui/Layout.h"
#include "ui/ListView.h"
#include "ui/OrdersDlg.h"
#include "ui/RbTraziDlg.h"
#include "ui/RemarkDlg.h"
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
  int grows = 0;             // the list that grows down (0: none)
  std::vector<int> foot{};   // the controls at the foot, under that list
  int footTop = 0;           // the one of them the list ends above
};

TEST(DialogLayout, ListsSpanTheWidthAndTheNamedControlsFollowTheirEdges) {
  DialogFolder folder;
  std::vector<LayoutCase> cases = {
      {"header", [](CTrelanDoc& doc) { return std::make_unique<CZaglavDlg>(doc, theCfg); },
       {IDC_ZG_LINES, IDC_ZG_BALANCES}, IDC_ZG_LINES,
       {IDC_ZG_BALANCES, IDC_ZG_NAME_LABEL, IDC_ZG_CODE_LABEL, IDC_ZG_PREV, IDC_ZG_TERM_LABEL}, {IDC_ZG_BALANCES}},
      {"goods", [](CTrelanDoc& doc) { return std::make_unique<CRbTraziDlg>(doc.Roba()); },
       {IDC_RB_LIST}, IDC_RB_LIST,
       {IDC_RB_TITLE, IDC_RB_NAME_LABEL, IDC_RB_PRICE_LABEL, IDC_RB_PRICE}, {IDC_RB_SEARCH, IDCANCEL},
       IDC_RB_LIST, {IDC_RB_PRICE_LABEL, IDC_RB_STOCK_LABEL, IDC_RB_PRICE, IDC_RB_STOCK, IDOK, IDCANCEL},
       IDC_RB_PRICE_LABEL},
      {"orders", [](CTrelanDoc& doc) { return std::make_unique<COrdersDlg>(doc); },
       {IDC_OL_LIST}, IDC_OL_LIST, {IDC_OL_TITLE, IDC_OL_SENT}, {IDCANCEL}, IDC_OL_LIST, {IDOK, IDCANCEL}, IDOK},
      {"remark", [](CTrelanDoc& doc) { return std::make_unique<CRemarkDlg>(doc); },
       {IDC_REM_TEXT}, IDC_REM_TEXT, {IDOK}, {IDC_REM_CLEAR, IDCANCEL}, IDC_REM_TEXT, {IDOK, IDCANCEL}, IDOK},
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
        if (id != c.grows) {
          EXPECT_EQ(g.height(), tg.height()) << id;
        }
      }
      QRect ref = d->GetDlgItem(c.reference)->geometry();
      for (int id : c.left) EXPECT_EQ(d->GetDlgItem(id)->geometry().left(), ref.left()) << id;
      for (int id : c.right) EXPECT_EQ(d->GetDlgItem(id)->geometry().right(), ref.right()) << id;
      if (c.grows == 0) continue;
      // The controls at the foot keep their places among themselves and end
      // one margin above the bottom; the list reaches down to them.
      int lowest = 0;
      for (int id : c.foot) {
        const QRect g = d->GetDlgItem(id)->geometry(), tg = d->TemplateRect(id);
        lowest = std::max(lowest, g.bottom());
        EXPECT_EQ(g.top() - d->GetDlgItem(c.footTop)->geometry().top(), tg.top() - d->TemplateRect(c.footTop).top())
            << id;
      }
      EXPECT_EQ(lowest, d->height() - 1 - margin);
      EXPECT_EQ(d->GetDlgItem(c.grows)->geometry().bottom(), d->GetDlgItem(c.footTop)->geometry().top() - 1 - margin);
    }
  }
}

// The client areas a handheld's window manager leaves a dialog on each
// screen: its title bar under the main window's (20 pixels each), frames of
// 4 at the sides and the foot; at 192 dpi all twice as large.
struct ScreenSize {
  const char* name;
  int dpi;
  QSize client;
};
const ScreenSize kScreens[] = {
    {"240x320", 96, {232, 276}},
    {"480x640", 96, {472, 596}},
    {"640x480", 96, {632, 436}},
    {"480x640 at 192 dpi", 192, {464, 552}},
};

struct ScreenCase {
  std::string name;
  std::function<std::unique_ptr<CDialog>(CTrelanDoc&)> make;
};

// Every dialog template bare, and the screens that lay themselves out.
std::vector<ScreenCase> AllScreens() {
  std::vector<ScreenCase> cases;
  for (const DialogTemplate& t : AllDialogTemplates()) {
    const int id = t.id;
    cases.push_back({"template " + std::to_string(id), [id](CTrelanDoc&) { return std::make_unique<CDialog>(id); }});
  }
  cases.push_back({"header", [](CTrelanDoc& doc) { return std::make_unique<CZaglavDlg>(doc, theCfg); }});
  cases.push_back({"goods", [](CTrelanDoc& doc) { return std::make_unique<CRbTraziDlg>(doc.Roba()); }});
  cases.push_back({"orders", [](CTrelanDoc& doc) { return std::make_unique<COrdersDlg>(doc); }});
  cases.push_back({"remark", [](CTrelanDoc& doc) { return std::make_unique<CRemarkDlg>(doc); }});
  return cases;
}

// Every control of every screen lies inside the client area the window
// manager leaves it, its text whole; at 192 dpi the screen is the 240x320
// one at twice the size; a screen that does not grow is centred.
TEST(DialogLayout, EveryScreenFitsTheClientAreaAtEverySize) {
  DialogFolder folder;
  std::map<std::string, std::vector<QRect>> small;
  for (const ScreenSize& s : kScreens) {
    SetScreenDpi(s.dpi);
    for (const ScreenCase& c : AllScreens()) {
      SCOPED_TRACE(c.name + " at " + s.name);
      std::unique_ptr<CDialog> d = c.make(*folder.doc);
      d->InitDialog();
      d->resize(s.client);
      test::ShowActive(d.get());
      std::vector<QRect> rects;
      for (QWidget* w : d->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible() || !w->property("trelanControlId").isValid()) continue;
        const QRect g = w->geometry();
        rects.push_back(g);
        EXPECT_TRUE(d->rect().contains(g)) << w->objectName().toStdString() << " at " << g.x() << "," << g.y() << " "
                                           << g.width() << "x" << g.height();
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (!text.isEmpty() && qobject_cast<QAbstractButton*>(w)) {
          EXPECT_LE(QFontMetrics(w->font()).horizontalAdvance(text), g.width()) << text.toStdString();
        }
      }
      // The goods information on the form shows its three rows whole, with
      // no scroll bar, at its template height.
      if (CListView* info = d->Template().id == IDD_NARFORM ? d->List(IDC_INFO) : nullptr) {
        EXPECT_LE(3 * info->verticalHeader()->defaultSectionSize() + 2 * info->frameWidth(), info->height());
      }
      bool grows = false;
      for (const ControlTemplate& t : d->Template().controls)
        grows = grows || t.kind == CtrlKind::ListView || (t.kind == CtrlKind::Edit && (t.style & ES_MULTILINE));
      if (!grows) {
        // Centred (or just fitting): the same room on either side.
        const QSize t = d->TemplateSize();
        EXPECT_LE(std::abs(2 * d->TemplateOrigin().x() + t.width() - d->width()), 1);
        EXPECT_LE(std::abs(2 * d->TemplateOrigin().y() + t.height() - d->height()), 1);
      }
      if (s.dpi == 96 && s.client.width() < 300) small[c.name] = rects;
      if (s.dpi == 192) {
        // Twice the 240x320 layout, within 4 % of the screen (the font's
        // height does not double exactly: 13 pixels at 8 point, 25 at 16).
        const std::vector<QRect>& half = small[c.name];
        ASSERT_EQ(half.size(), rects.size());
        for (size_t k = 0; k < rects.size(); ++k) {
          EXPECT_LE(std::abs(rects[k].x() - 2 * half[k].x()), 19) << k;
          EXPECT_LE(std::abs(rects[k].right() - 2 * half[k].right()), 19) << k;
          EXPECT_LE(std::abs(rects[k].y() - 2 * half[k].y()), 22) << k;
        }
      }
    }
  }
  SetScreenDpi(0);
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
