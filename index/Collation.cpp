#include "index/Collation.h"

namespace trelan {

const unsigned char FoldTable[256] = {};

int CompareFolded(const char* a, const char* b) { return 0; }
int FindFolded(const char* text, const char* pattern) { return -1; }
int CompareFoldedN(const char* a, const char* b, size_t n) { return 0; }

}  // namespace trelan
