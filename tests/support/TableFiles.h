// Builders of customers and goods records and of their data and change
// files, for the tests of the tables and of the tools that use them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "data/KupacTable.h"
#include "data/RobaTable.h"
#include "platform/Text.h"
#include "storage/MFile.h"

namespace trelan::test {

// windows-1250 bytes of a UTF-8 text.
inline std::string Ansi(const std::string& utf8) { return WideToAnsi(Utf8ToWide(utf8)); }

inline KupacRec Kupac(int32_t code, const std::string& name, const std::string& text2 = "",
                      const std::string& text3 = "", double saldo = 0, double uValuti = 0, double vanValute = 0) {
  KupacRec k;
  k.code = code;
  PutField(k.name, sizeof k.name, Ansi(name));
  PutField(k.text2, sizeof k.text2, Ansi(text2));
  PutField(k.text3, sizeof k.text3, Ansi(text3));
  k.saldo = saldo;
  k.uValuti = uValuti;
  k.vanValute = vanValute;
  return k;
}

inline RobaRec Roba(const std::string& code, const std::string& name, double cena = 10, double zaliha = 1,
                    const std::string& mera = "kom", float pak = 1, uint16_t rok = 0) {
  RobaRec r;
  PutField(r.code, sizeof r.code, Ansi(code));
  PutField(r.name, sizeof r.name, Ansi(name));
  PutField(r.mera, sizeof r.mera, Ansi(mera));
  r.pak = pak;
  r.rok = rok;
  r.cena = cena;
  r.zaliha = zaliha;
  return r;
}

template <class Upd, class Rec>
Upd Change(int32_t recNo, const Rec& rec) {
  Upd u;
  u.recNo = recNo;
  u.rec = rec;
  return u;
}

// Replaces the file at path by a record file with header holding recs.
template <class Rec>
void WriteRecordFile(const std::string& path, const std::vector<Rec>& recs) {
  std::remove(path.c_str());
  MFile f;
  f.OpenPath(Utf8ToWide(path), Rec::kSize, MFile::FlagHeader, 0);
  std::vector<unsigned char> buf(Rec::kSize);
  for (size_t i = 0; i < recs.size(); ++i) {
    recs[i].Encode(buf.data());
    f.WriteRecord(buf.data(), static_cast<int32_t>(i + 1));
  }
  f.CloseFile(false);
}

// The records of a record file with header.
template <class Rec>
std::vector<Rec> ReadRecordFile(const std::string& path) {
  MFile f;
  f.OpenPath(Utf8ToWide(path), Rec::kSize, MFile::FlagHeader, 0);
  std::vector<Rec> recs(static_cast<size_t>(f.GetCount()));
  std::vector<unsigned char> buf(Rec::kSize);
  for (size_t i = 0; i < recs.size(); ++i) {
    f.ReadRecord(buf.data(), static_cast<int32_t>(i + 1));
    recs[i].Decode(buf.data());
  }
  f.CloseFile(false);
  return recs;
}

}  // namespace trelan::test
