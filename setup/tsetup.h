// The four entry points the device installer calls in TSetup, with C linkage
// so that the installer finds them by their plain names.
#ifndef TRELAN_SETUP_TSETUP_H
#define TRELAN_SETUP_TSETUP_H

#include <stdint.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TSETUP_BUILDING)
#define TSETUP_EXPORT __attribute__((visibility("default")))
#else
#define TSETUP_EXPORT
#endif

// Result codes of the installer's setup-library interface.
enum { TSETUP_INSTALL_INIT_CONTINUE = 0, TSETUP_INSTALL_INIT_CANCEL = 1 };
enum { TSETUP_INSTALL_EXIT_DONE = 0 };
enum { TSETUP_UNINSTALL_INIT_CONTINUE = 0 };
enum { TSETUP_UNINSTALL_EXIT_DONE = 0 };

// Asks the installation question every time, whatever the flags say:
// 0 (continue) on Yes, 1 (cancel) on any other answer.
TSETUP_EXPORT int Install_Init(void* parentWindow, int firstCall, int previouslyInstalled,
                               const char16_t* installFolder);

// Always 0 (done); the failure counts are the installer's business.
TSETUP_EXPORT int Install_Exit(void* parentWindow, const char16_t* installFolder,
                               uint16_t failedFolders, uint16_t failedFiles,
                               uint16_t failedRegistryKeys, uint16_t failedRegistryValues,
                               uint16_t failedShortcuts);

// Asks the removal question; on Yes deletes the program's data files from the
// installation folder. Always 0 (continue the removal).
TSETUP_EXPORT int Uninstall_Init(void* parentWindow, const char16_t* installFolder);

// Always 0 (done).
TSETUP_EXPORT int Uninstall_Exit(void* parentWindow);

// Function types for an installer that loads the library at run time.
typedef int (*TSetupInstallInitFn)(void*, int, int, const char16_t*);
typedef int (*TSetupInstallExitFn)(void*, const char16_t*, uint16_t, uint16_t, uint16_t,
                                   uint16_t, uint16_t);
typedef int (*TSetupUninstallInitFn)(void*, const char16_t*);
typedef int (*TSetupUninstallExitFn)(void*);

#ifdef __cplusplus
}
#endif

#endif
