/*
 * Keeps a path as one string whose edits all happen at its end. Append, RemoveLastComponent and
 * SplitLastComponent first drop trailing white space, then look for separators, and finish with
 * Normalize, so the next call can search for separator_ alone.
 */
#include "ftp/MPath.h"

#include <algorithm>

namespace trelan {
namespace {
bool IsWhite(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
}  // namespace

MPath::MPath(const std::u16string& text) : MPath(text, kDeviceSeparator) {}

MPath::MPath(const std::u16string& text, char16_t separator) : text_(text), separator_(separator) {
  Normalize();
}

MPath& MPath::operator=(const std::u16string& text) {
  text_ = text;
  Normalize();
  return *this;
}

void MPath::Normalize() { std::replace(text_.begin(), text_.end(), Other(), separator_); }

void MPath::TrimTrailing() {
  while (!text_.empty() && IsWhite(text_.back())) text_.pop_back();
}

void MPath::Append(const std::u16string& component) {
  TrimTrailing();
  // Both separators count here because component has not been normalized yet. Joining "/Data/" and
  // "\x" drops the old "/", adds "\x" and normalizes to "/Data/x".
  if (!component.empty() && IsSeparator(component.front())) {
    if (!text_.empty() && IsSeparator(text_.back())) text_.pop_back();
  } else if (text_.empty() || text_.back() != separator_) {
    text_.push_back(separator_);
  }
  text_ += component;
  Normalize();
}

void MPath::RemoveLastComponent() {
  TrimTrailing();
  if (!text_.empty() && text_.back() == separator_) text_.pop_back();
  // With "/", "/Data/Orders/" leaves "/Data", while "/Data" has its only separator at 0 and leaves
  // an empty path.
  size_t cut = text_.rfind(separator_);
  text_.resize(cut == std::u16string::npos ? 0 : cut);
  Normalize();
}

std::u16string MPath::SplitLastComponent() {
  TrimTrailing();
  if (!text_.empty() && text_.back() == separator_) text_.pop_back();
  size_t cut = text_.rfind(separator_);
  std::u16string last;
  if (cut == std::u16string::npos) {
    last.swap(text_);
  } else {
    last = text_.substr(cut + 1);
    text_.resize(cut);
  }
  Normalize();
  return last;
}

}  // namespace trelan
