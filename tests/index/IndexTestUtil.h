// Helpers shared by the index tests: keys made from numbers for each
// instance, and an index opened the way its owners open it.
#pragma once

#include <cstdio>
#include <string>

#include "index/MIndex.h"
#include "tests/support/TestSupport.h"

namespace trelan::test {

// A key that sorts as i does, for every instance (texts are zero-padded
// decimal numbers, offset so that negative i sort first as well).
template <class T>
typename T::Key KeyOf(long long i);
template <>
inline int32_t KeyOf<Int32KeyTraits>(long long i) { return static_cast<int32_t>(i); }
template <>
inline int64_t KeyOf<Int64KeyTraits>(long long i) { return i; }
template <>
inline TextKey KeyOf<TextKeyTraits>(long long i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "K%09lld", i + 100000000LL);
  return MakeTextKey(buf);
}

template <class T>
const char16_t* IndexName() {
  if constexpr (std::is_same_v<T, Int32KeyTraits>) return u"KupacPc.idx";
  else if constexpr (std::is_same_v<T, Int64KeyTraits>) return u"Nard.idx";
  else return u"RobaPc.idx";
}

// Opens folder/name as an owner does: OpenIn with the node size, FlagHeader
// and extension size 0, then InitIndex.
template <class T>
void OpenIndex(MIndex<T>& index, const ScratchFolder& folder, const std::u16string& name = IndexName<T>()) {
  index.OpenIn(folder.wpath(), name, MIndex<T>::kNodeSize, MFile::FlagHeader, 0);
  index.InitIndex();
}

}  // namespace trelan::test
