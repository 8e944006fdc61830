// The library's own message box: the device shows a dialog, Linux asks on the
// terminal, or reads the answer from standard input when there is none.
#ifndef TRELAN_SETUP_MESSAGE_BOX_H
#define TRELAN_SETUP_MESSAGE_BOX_H

namespace tsetup {

// Button and icon flags and answers, with the device's values.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

using MessageBoxHook = int (*)(void* owner, const char16_t* text, const char16_t* caption,
                               unsigned type);

// Routes every message box to hook instead of the terminal; nullptr restores
// the terminal. Meant for tests, which script the answers.
void SetMessageBoxHook(MessageBoxHook hook) noexcept;

// Shows text under caption and returns the answer. For Yes/No boxes: kIdYes
// only when the answer line is "y" or "yes" (any case, surrounding blanks
// ignored); kIdNo for anything else, an empty line or end of input. Reads at
// most one line from standard input and nothing past its end.
int ShowMessageBox(void* owner, const char16_t* text, const char16_t* caption,
                   unsigned type) noexcept;

}  // namespace tsetup

#endif
