// The installer's entry points. The library keeps no state between calls; on
// Linux there is no entry-point routine beyond the runtime's own start-up.
#include "setup/tsetup.h"

#include "setup/data_files.h"
#include "setup/message_box.h"

namespace {

constexpr const char16_t* kCaption = u"Trelan";
constexpr const char16_t* kInstallQuestion = u"Instalirati Trelan -\nprogram za naručivanje robe.";
constexpr const char16_t* kRemoveQuestion =
    u"Obrisati fajlove koje je kreirao Trelan?\n(Potpuno uklanjanje programa.)";

// The questions have no owner window: the installer's parent is not used.
bool AskYesNo(const char16_t* text) noexcept {
  return tsetup::ShowMessageBox(nullptr, text, kCaption,
                                tsetup::kMbYesNo | tsetup::kMbIconQuestion) == tsetup::kIdYes;
}

}  // namespace

extern "C" {

int Install_Init(void* /*parentWindow*/, int /*firstCall*/, int /*previouslyInstalled*/,
                 const char16_t* /*installFolder*/) {
  return AskYesNo(kInstallQuestion) ? TSETUP_INSTALL_INIT_CONTINUE : TSETUP_INSTALL_INIT_CANCEL;
}

int Install_Exit(void* /*parentWindow*/, const char16_t* /*installFolder*/, uint16_t /*failedFolders*/,
                 uint16_t /*failedFiles*/, uint16_t /*failedRegistryKeys*/, uint16_t /*failedRegistryValues*/,
                 uint16_t /*failedShortcuts*/) {
  return TSETUP_INSTALL_EXIT_DONE;
}

int Uninstall_Init(void* /*parentWindow*/, const char16_t* installFolder) {
  if (AskYesNo(kRemoveQuestion)) tsetup::DeleteDataFiles(installFolder);
  return TSETUP_UNINSTALL_INIT_CONTINUE;
}

int Uninstall_Exit(void* /*parentWindow*/) { return TSETUP_UNINSTALL_EXIT_DONE; }

}  // extern "C"
