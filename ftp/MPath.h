// MPath: a path value that carries its own separator, built and taken apart
// one component at a time. Device paths use kPathSeparator, server paths "/".
//
// The text never holds the "other" separator: every operation ends by turning
// each occurrence of it into the path's own one. The two separators are "/"
// and "\"; the other separator of a "/" path is "\" and the other of a "\"
// path is "/". On this platform kPathSeparator is "/" as well, so device and
// server paths both use "/" and a "\" in either becomes "/".
#pragma once

#include <string>

#include "platform/Folder.h"

namespace trelan {

class MPath {
public:
  static constexpr char16_t kServerSeparator = u'/';
  static constexpr char16_t kDeviceSeparator = kPathSeparator;

  // An empty path with the given separator ("/" or "\").
  explicit MPath(char16_t separator) : separator_(separator) {}
  // A device path (separator kPathSeparator) holding text.
  explicit MPath(const std::u16string& text);
  // A path with the given separator holding text.
  MPath(const std::u16string& text, char16_t separator);

  MPath(const MPath&) = default;
  MPath& operator=(const MPath&) = default;
  // Assigns a new text; the separator stays.
  MPath& operator=(const std::u16string& text);

  // Adds one component. A component that begins with either separator
  // replaces one trailing separator of the text (after trailing white space
  // is dropped); any other component is joined with exactly one separator.
  // Examples with "/": "/" + "Orders/Dev1" = "/Orders/Dev1"; "/" + "/Data" =
  // "/Data"; "/Data " + "ppc01000.zip" = "/Data/ppc01000.zip".
  void Append(const std::u16string& component);

  // Drops trailing white space and one trailing separator, then everything
  // from the last separator on. Without a separator the text becomes empty.
  void RemoveLastComponent();

  // Drops trailing white space and one trailing separator, then hands out
  // the text after the last separator and keeps the text before it. Without
  // a separator the whole text is handed out and the path becomes empty.
  std::u16string SplitLastComponent();

  const std::u16string& Text() const { return text_; }
  operator const std::u16string&() const { return text_; }
  char16_t Separator() const { return separator_; }
  bool Empty() const { return text_.empty(); }

private:
  char16_t Other() const { return separator_ == u'/' ? u'\\' : u'/'; }
  void Normalize();
  void TrimTrailing();

  std::u16string text_;
  char16_t separator_;
};

}  // namespace trelan
