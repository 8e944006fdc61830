// CDialog: a screen built from a dialog template (Templates.h), with the
// dialog manager's keyboard, the framework's data exchange (DataExchange.h)
// and its commands.
//
// Every control is a child widget whose object name and accessible name are
// its id; GetDlgItem finds it. Tab stops follow template order. The keys:
//   Tab / Shift+Tab  next / previous tab stop (template order, wrapping);
//   Enter            on a push button: that button's command; in a
//                    multi-line edit with ES_WANTRETURN (or with Ctrl): a
//                    new line; elsewhere the default button's command
//                    (BS_DEFPUSHBUTTON, else IDOK), nothing when that button
//                    is disabled;
//   Escape           the IDCANCEL command.
// Commands go to SendCommand: IDOK calls OnOK, IDCANCEL OnCancel, any other
// id the handler given to OnCommand. As in the framework's command handling,
// a CException that leaves a handler (command, focus leave, selection
// change, list click, context menu) is reported with its message box and
// the screen goes on. Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+Z stay
// with the widgets.
//
// "Focus leaves" handlers (OnKillFocus) run when the operator or the program
// moves the focus away from a control, synchronously inside that move. They
// do not run when a message box, a menu or another window takes the focus,
// and a handler is not re-entered for its own control.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "ui/DataExchange.h"
#include "ui/DialogUnits.h"
#include "ui/Resource.h"
#include "ui/Templates.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace trelan::ui {

class CDialog;
class CListView;

// How DoModal runs a dialog. The window's runner shows it modally until it
// ends; tests install a scripted one, so that no test blocks.
class DialogRunner {
public:
  virtual ~DialogRunner() = default;
  // Runs the dialog (its OnInitDialog has run) and returns its result.
  virtual int Run(CDialog& dialog) = 0;
};
// Installs a runner (nullptr restores the modal one); returns the previous.
DialogRunner* InstallDialogRunner(DialogRunner* runner);

class CDialog : public QDialog {
  Q_OBJECT
public:
  explicit CDialog(int templateId, QWidget* parent = nullptr);
  ~CDialog() override;

  // Runs OnInitDialog, then the dialog modally through the installed runner.
  // Returns IDOK or IDCANCEL (or the result given to EndDialog).
  int DoModal();
  // Runs OnInitDialog without running modally (a form view, screenshots,
  // tests that drive a dialog directly).
  void InitDialog();
  void EndDialog(int result);
  bool IsEnded() const { return ended_; }
  int ModalResult() const { return result_; }

  const DialogTemplate& Template() const { return *tmpl_; }
  // The base units of the template's font at the screen's dpi.
  BaseUnits Units() const { return units_; }
  // The layout for the client area the screen gets. The template is laid
  // out in the base units of its font at the screen's dpi. When it is wider
  // or taller than the client area (a window manager's frame takes its
  // share of the screen), the units and the font's pixel size shrink in the
  // same proportion, so that the template just fits. A screen without a list
  // or a multi-line edit (its layout does not grow) is centred in a larger
  // client area; the others start at the top left and follow the size in
  // their OnSize.
  //
  // The scale of the units, in thousandths (1000: the font's own).
  int TemplateScale() const { return scale_; }
  // The template size in pixels, at the current scale.
  QSize TemplateSize() const;
  // A control's template rectangle in pixels, at the current scale and
  // place of the template.
  QRect TemplateRect(const ControlTemplate& c) const;
  QRect TemplateRect(int id) const;
  // Where the template's top-left corner lies in the client area.
  QPoint TemplateOrigin() const { return origin_; }

  // Controls by id; nullptr when the template has none (or of another kind).
  QWidget* GetDlgItem(int id) const;
  QLineEdit* Edit(int id) const;
  QPlainTextEdit* MultiEdit(int id) const;
  QPushButton* Button(int id) const;
  QCheckBox* Check(int id) const;
  QComboBox* Combo(int id) const;
  CListView* List(int id) const;
  QLabel* Static(int id) const;
  int IdOf(const QWidget* widget) const;  // 0 when not one of the controls

  std::u16string GetDlgItemText(int id) const;
  void SetDlgItemText(int id, const std::u16string& text);
  void EnableItem(int id, bool enable);
  bool IsItemEnabled(int id) const;
  void LimitText(int id, int maxChars);

  // Focus: the control with the focus (0 when none of them has it).
  int GetFocusId() const;
  void SetFocusTo(int id);
  // Focus to the control and, for an edit, select its whole text with the
  // caret in view, so that typing replaces it.
  void GotoDlgCtrl(int id);
  // Controls that show numbers (a static or an edit): their text is never
  // cut silently. When it is wider than the control, it is drawn in a
  // smaller font (down to 6 pixels) and, only when even that is too wide,
  // its start is replaced by "…".
  void KeepTextWhole(std::initializer_list<int> ids);
  // The font a control's text is drawn in now.
  QFont DrawnFont(int id) const;

  // The edits whose whole text is selected whenever the focus arrives,
  // however it comes: a key, a tap or click, the program.
  void SelectOnFocus(std::initializer_list<int> ids);
  void NextDlgCtrl();
  // The default button's id (BS_DEFPUSHBUTTON; IDOK when there is none).
  int GetDefID() const;

  // Pull (true): controls into members with validation; false when a value
  // was refused (its prompt has been shown). Push (false): members into the
  // controls.
  bool UpdateData(bool saveAndValidate = true);

  // Handlers, as a message map.
  void OnCommand(int id, std::function<void()> handler);
  void OnKillFocus(int id, std::function<void()> handler);
  void OnSelChange(int id, std::function<void()> handler);
  void OnListClick(int id, std::function<void()> handler);
  void OnContextMenu(int id, std::function<void(QPoint globalPos)> handler);
  // Carries out a command as a button or the keyboard would.
  void SendCommand(int id);

  // Moves and sizes every control to its template rectangle (an about box
  // restores its layout so).
  void RestoreTemplateLayout();

protected:
  // The framework's initialisation: pushes the members into the controls.
  // True: the dialog manager focuses the first tab stop.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(CDataExchange& /*dx*/) {}
  // Pull and close with IDOK.
  virtual void OnOK();
  // Close with IDCANCEL.
  virtual void OnCancel();
  // Size change (the client size in pixels): re-layout.
  virtual void OnSize(int /*cx*/, int /*cy*/) {}

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;
  void accept() override;
  void done(int r) override;

private:
  void CreateControls();
  QWidget* CreateControl(const ControlTemplate& c);
  void WatchControl(QWidget* w);
  bool HandleKey(QWidget* target, QKeyEvent* event);
  void FocusFirstTabStop();
  void FitEditText(QLineEdit* edit);
  // Scale, font and place of the template for a client area of `client`.
  void FitTemplate(QSize client);
  void ApplyFont(const QFont& font);
  void MarkFocus(QWidget* control);

  const DialogTemplate* tmpl_;
  QFont baseFont_;  // the template's font at the screen's dpi
  QFont font_;      // the font drawn now (smaller when the template is scaled)
  BaseUnits units_;
  int scale_ = 1000;
  bool centred_ = false;
  QPoint origin_;  // the template's top-left corner in the client area
  QWidget* focusMark_ = nullptr;
  std::map<int, QWidget*> controls_;
  std::vector<QWidget*> ordered_;  // every control, in template order
  std::map<int, std::function<void()>> commands_;
  std::map<int, std::function<void()>> killFocus_;
  std::map<int, std::function<void()>> selChange_;
  std::map<int, std::function<void()>> listClick_;
  std::map<int, std::function<void(QPoint)>> contextMenu_;
  std::vector<int> selectOnFocus_;
  QPointer<QLineEdit> selectOnRelease_;  // tapped into; selected when the tap ends
  int inKillFocus_ = 0;  // id whose handler runs, 0 when none
  bool focusFirstOnShow_ = false;
  QPointer<QWidget> pendingFocus_;
  bool ended_ = false;
  int result_ = IDCANCEL;
};

// A screen that lives as a child of the main window (the order form): no
// caption, Escape does nothing.
class CFormView : public CDialog {
  Q_OBJECT
public:
  explicit CFormView(int templateId, QWidget* parent = nullptr);

protected:
  void OnCancel() override {}
};

}  // namespace trelan::ui
