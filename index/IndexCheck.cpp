#include "index/IndexCheck.h"

namespace trelan {

std::string IndexCheckResult::Summary() const { return violation; }
template <class Traits> IndexCheckResult CheckIndex(MIndex<Traits>& index) { return {}; }
IndexCheckResult CheckIndexFile(const std::u16string& path, IndexKeyType type) { return {}; }
bool KeyTypeOf(const std::u16string& name, int32_t nodeSize, IndexKeyType* type) { return false; }

template IndexCheckResult CheckIndex(MIndex<Int32KeyTraits>&);
template IndexCheckResult CheckIndex(MIndex<Int64KeyTraits>&);
template IndexCheckResult CheckIndex(MIndex<TextKeyTraits>&);

}  // namespace trelan
