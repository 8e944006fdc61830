// Benchmark helpers: an orders store written straight into a folder, record
// by record, with its indexes built whole, far faster than storing the
// orders one by one through NardTable.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/NardTable.h"
#include "index/MIndex.h"
#include "storage/MFile.h"

namespace trelan::bench {

// Writes "Nard.dat" with orders 1..orders, header(r) each, and "Items.dat"
// with linesPerOrder lines item(r, n) per order, n from 1, in order; then
// their indexes "Nard.idx" and "Items.idx".
template <class Header, class Item>
void WriteOrderStore(const std::u16string& folder, int32_t orders, int32_t linesPerOrder, Header header, Item item) {
  MFile nard, items;
  nard.OpenIn(folder, u"Nard.dat", NardRec::kSize, MFile::FlagHeader, 0);
  items.OpenIn(folder, u"Items.dat", ItemRec::kSize, MFile::FlagHeader, 0);
  std::vector<std::pair<int64_t, int32_t>> nardKeys, itemKeys;
  unsigned char hb[NardRec::kSize], ib[ItemRec::kSize];
  nard.StartBuffering();
  items.StartBuffering();
  int32_t x = 0;
  for (int32_t r = 1; r <= orders; ++r) {
    NardRec h = header(r);
    h.Encode(hb);
    nard.WriteRecord(hb, r);
    nardKeys.emplace_back(h.created, r);
    for (int32_t n = 1; n <= linesPerOrder; ++n) {
      ItemRec l = item(r, n);
      l.Encode(ib);
      items.WriteRecord(ib, ++x);
      itemKeys.emplace_back(l.Key(), x);
    }
  }
  nard.EndBuffering();
  items.EndBuffering();
  nard.CloseFile();
  items.CloseFile();
  for (auto [name, keys] : {std::pair{u"Nard.idx", &nardKeys}, std::pair{u"Items.idx", &itemKeys}}) {
    Int64Index index;
    index.OpenIn(folder, name, Int64Index::kNodeSize, MFile::FlagHeader, 0);
    index.InitIndex();
    index.Rebuild(*keys);
    index.CloseFile();
  }
}

}  // namespace trelan::bench
