#include "setup/message_box.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "setup/utf16.h"

namespace tsetup {
namespace {

std::atomic<MessageBoxHook> gHook{nullptr};

// Writes all of text to fd, ignoring failures: a lost prompt must not change the answer.
void WriteAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void WriteUtf16(int fd, const char16_t* text) noexcept {
  if (text == nullptr) return;
  std::u16string_view view(text);
  // Prompts are short; a text that does not fit is written in pieces.
  char buffer[1024];
  while (!view.empty()) {
    std::size_t take = view.size() < 256 ? view.size() : 256;
    if (take < view.size() && view[take - 1] >= 0xD800 && view[take - 1] <= 0xDBFF) --take;
    if (Utf16ToUtf8(view.substr(0, take), buffer, sizeof buffer)) WriteAll(fd, buffer);
    view.remove_prefix(take);
  }
}

// Reads one line from fd 0 a byte at a time, so that input meant for a later
// question stays unread. Keeps the first capacity-1 bytes of the line and
// returns false when the line was longer than that.
bool ReadLine(char* line, std::size_t capacity) noexcept {
  std::size_t n = 0;
  bool whole = true;
  for (;;) {
    char c;
    ssize_t got = ::read(0, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    if (n + 1 < capacity) line[n++] = c;
    else whole = false;
  }
  line[n] = '\0';
  return whole;
}

bool IsYes(const char* line) noexcept {
  std::string_view answer(line);
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front())))
    answer.remove_prefix(1);
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())))
    answer.remove_suffix(1);
  if (answer.size() != 1 && answer.size() != 3) return false;
  static constexpr std::string_view kYes = "yes";
  for (std::size_t i = 0; i < answer.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(answer[i])) != kYes[i]) return false;
  return true;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) noexcept { gHook.store(hook); }

int ShowMessageBox(void* owner, const char16_t* text, const char16_t* caption,
                   unsigned type) noexcept {
  if (MessageBoxHook hook = gHook.load()) return hook(owner, text, caption, type);

  const bool question = (type & 0xF) == kMbYesNo;
  const bool terminal = ::isatty(0) == 1;
  if (terminal) {
    int out = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    int fd = out >= 0 ? out : 2;
    WriteUtf16(fd, caption);
    WriteAll(fd, "\n");
    WriteUtf16(fd, text);
    WriteAll(fd, question ? " [y/N] " : "\n");
    if (out >= 0) ::close(out);
  }
  if (!question) return kIdOk;
  char line[64];
  // A line cut short is never Yes: "y" and blanks may be followed by anything.
  bool whole = ReadLine(line, sizeof line);
  return whole && IsYes(line) ? kIdYes : kIdNo;
}

}  // namespace tsetup
