// CMainFrame: the program's main window. It holds the order entry form and,
// at the bottom, the device's soft-key bar: "New" on the left soft key (F1)
// gives command 57600, "Menu" on the right one (F2) opens the popup "Meni"
// of menu 128. The accelerators of table 128 are carried out here, except
// Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+Z, which stay with the edit fields.
// Closing the window does what "Kraj rada" does.
#pragma once

#include <QWidget>
#include <functional>

class QFrame;
class QPushButton;

namespace trelan::ui {

class CNarForm;

class CMainFrame : public QWidget {
  Q_OBJECT
public:
  // Builds the soft-key bar and the accelerators around the form, which
  // becomes the frame's view (the frame owns it from now on).
  explicit CMainFrame(CNarForm* form);
  ~CMainFrame() override;

  CNarForm* Form() const { return form_; }
  QFrame* Bar() const { return bar_; }
  QPushButton* LeftSoftKey() const { return left_; }
  QPushButton* RightSoftKey() const { return right_; }

  // The handler of the application's own commands (the about box).
  void SetAppCommand(std::function<bool(int)> handler) { appCommand_ = std::move(handler); }

  // Carries out a command of the menu, a soft key or an accelerator.
  void OnCommand(int command);
  // The right soft key: the popup "Meni" above the bar; its choice is
  // carried out.
  void OpenMenu();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  CNarForm* form_;
  QFrame* bar_ = nullptr;
  QPushButton* left_ = nullptr;
  QPushButton* right_ = nullptr;
  std::function<bool(int)> appCommand_;
};

}  // namespace trelan::ui
