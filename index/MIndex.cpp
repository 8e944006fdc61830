#include "index/MIndex.h"

namespace trelan {

std::string Int32KeyTraits::Format(const Key& k) { return std::to_string(k); }
std::string Int64KeyTraits::Format(const Key& k) { return std::to_string(k); }
std::string TextKeyTraits::Format(const Key& k) { return std::string(); }

TextKey MakeTextKey(const char* text) { return TextKey{}; }

template <class T> MIndex<T>::MIndex() {}
template <class T> MIndex<T>::~MIndex() {}
template <class T> void MIndex<T>::InitIndex() {}
template <class T> int32_t MIndex<T>::Find(const Key& k) { return 0; }
template <class T> void MIndex<T>::StartCursor(const Key& k) {}
template <class T> int32_t MIndex<T>::Next(Key* k) { return 0; }
template <class T> void MIndex<T>::Insert(const Key& k, int32_t recNo) {}
template <class T> void MIndex<T>::Delete(const Key& k, int32_t recNo) {}
template <class T> void MIndex<T>::Clear() {}
template <class T> void MIndex<T>::Rebuild(const std::vector<std::pair<Key, int32_t>>& entries) {}
template <class T> int32_t MIndex<T>::ReadRootField() { return 0; }
template <class T> void MIndex<T>::ReadNodeImage(int32_t n, unsigned char* image) {}
template <class T> void MIndex<T>::DecodeNode(const unsigned char* image, NodeView* view) {}
template <class T> std::string MIndex<T>::NodeFault(const unsigned char* image, int32_t nodes, int32_t* cause) { return {}; }

template class MIndex<Int32KeyTraits>;
template class MIndex<Int64KeyTraits>;
template class MIndex<TextKeyTraits>;

}  // namespace trelan
