// A program folder for the window's dialogs: "Trelan.cfg" with the central
// switches a test asks for, customers and goods files with their indexes,
// and the document opened on them. Message boxes are scripted for the
// folder's lifetime, and the clock is the scripted one, so orders get the
// creation times a test chooses.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "data/CfgFiles.h"
#include "sync/TrelanDoc.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"
#include "ui/Dialog.h"

namespace trelan::test {

class DialogFolder {
public:
  explicit DialogFolder(const TrelanCfgRec& central = TrelanCfgRec(), const std::vector<KupacRec>& customers = {},
                        const std::vector<RobaRec>& goods = {}) {
    std::string bytes(TrelanCfgRec::kSize, '\0');
    central.Encode(reinterpret_cast<unsigned char*>(bytes.data()));
    WriteFileBytes(dir.File("Trelan.cfg"), bytes);
    theCfg.Load();
    WriteRecordFile(dir.File("KupacPc.dat"), customers);
    WriteRecordFile(dir.File("RobaPc.dat"), goods);
    doc = std::make_unique<CTrelanDoc>(theCfg);
    doc->Kupac().ApplyUpdates(true);
    doc->Roba().ApplyUpdates(true);
  }
  ~DialogFolder() { doc.reset(); }

  // A stored order of customer with one line per quantity (goods code,
  // price 10), created at the scripted clock's time; the clock then moves
  // on by a minute, so that each order is newer than the one before.
  // Returns its order index; the new order stays current.
  int32_t AddOrder(int32_t customer, const std::vector<double>& quantities, const char* code = "10025") {
    doc->SelectOrder(0);
    doc->SetCustomer(customer);
    for (double q : quantities) {
      doc->StoreLine(code, q, 10);
      doc->ClearLine();
    }
    ui.now += 60;
    return doc->GetCurrentOrderIndex();
  }

  // Records order i as sent under number at the clock's time, as a
  // successful send would.
  void MarkSent(int32_t i, int32_t number) {
    NardRec h;
    doc->Nard().ReadOrderHeader(i, &h);
    h.number = number;
    h.sentAt = ui.now;
    doc->Nard().WriteOrderHeader(i, h);
  }

  ScriptedUi ui;
  ScratchFolder dir;
  std::unique_ptr<CTrelanDoc> doc;
};

// Taps the edit id and types utf8 over its text key by key, letters beyond
// ASCII included (each key carries its text, as a soft keyboard's does).
inline void TypeText(ui::CDialog& dialog, int id, const std::string& utf8) {
  QLineEdit* edit = dialog.Edit(id);
  if (!edit) {
    ADD_FAILURE() << "no edit " << id;
    return;
  }
  edit->setFocus(Qt::MouseFocusReason);
  edit->selectAll();
  if (utf8.empty()) QTest::keyClick(edit, Qt::Key_Delete);
  for (QChar c : QString::fromStdString(utf8))
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace trelan::test
