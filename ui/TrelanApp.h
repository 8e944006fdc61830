// CTrelanApp: the program's start-up and its end. Start-up opens the
// document (the orders store, the goods and the customers tables, in that
// order), builds the main frame around the order entry form, runs the
// form's first show (with the operator and FTP dialogs when they are
// needed) and shows the window only when the configuration was loaded and
// the form did not end the program. RunProgram is the whole program: the
// `trelan` executable is only its call.
#pragma once

#include <functional>
#include <memory>

namespace trelan {
class CfgFiles;
class CTrelanDoc;
}  // namespace trelan

namespace trelan::ui {

class CMainFrame;
class CNarForm;
class WindowTransferRunner;

class CTrelanApp {
public:
  // cfg: the program's configuration, loaded (or tried) already.
  explicit CTrelanApp(CfgFiles& cfg);
  ~CTrelanApp();
  CTrelanApp(const CTrelanApp&) = delete;
  CTrelanApp& operator=(const CTrelanApp&) = delete;

  // The start-up. False when it failed: a table that could not open (it has
  // reported itself) or a configuration that was not loaded; the program
  // then ends. True otherwise; the main window is shown unless the form
  // ended the program during its first show (see EndRequested).
  bool InitInstance();
  // The form asked for the program's end (its document is gone).
  bool EndRequested() const;

  // How the form's end of the program reaches the message loop; by default
  // a quit posted to the application.
  void SetRequestQuit(std::function<void()> quit) { requestQuit_ = std::move(quit); }

  // Command 57664: the about box, modally.
  void OnAppAbout();

  CMainFrame* MainFrame() const { return frame_.get(); }
  CNarForm* Form() const;
  CTrelanDoc* Document() const { return doc_.get(); }

private:
  CfgFiles& cfg_;
  std::unique_ptr<CTrelanDoc> doc_;
  std::unique_ptr<CMainFrame> frame_;
  // Network work runs on a worker under a progress window with "Otkaži".
  std::unique_ptr<WindowTransferRunner> transfers_;
  std::function<void()> requestQuit_;
};

// Observers of the start-up, for the start-up benchmark: called when the
// main window has been shown and drawn for the first time.
struct StartObserver {
  std::function<void(CTrelanApp&)> firstShown;
};

// The program: the Qt application, the window's message boxes, the
// configuration of the program folder (the folder of the executable), the
// start-up and the message loop. Returns the exit status: 0 after an
// ordinary end, 1 when the start-up failed.
int RunProgram(int argc, char** argv, const StartObserver* observer = nullptr);

}  // namespace trelan::ui
