// CTrelanDoc: the program's one document. It owns the three business tables
// for the whole run — the orders store (with the order lines and remarks),
// the goods table and the customers table, constructed in that order in the
// program folder and destroyed in reverse — and it is the one place through
// which the order form, the orders list and trelan-cli work on orders.
//
// Nothing is ever saved as a document: every change is written through to
// the tables when it is made. The current order lives in the orders store;
// the document forwards to it, and adds the lookups, the delivery option
// names and the two synchronisation operations (sending an order, fetching
// data updates). Its one question, "Obrisati narudžbinu?", goes through the
// platform's message boxes.
//
// The document reads the configuration it is given (the program's one
// instance, theCfg, in the program) and never owns it.
//
// Failures are exceptions of the CException family. File errors of the
// tables end the operation that caused them and are reported by whoever
// catches them; SendOrder and DownloadData report their own.
#pragma once

#include <cstdint>
#include <string>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/NardTable.h"
#include "data/RobaTable.h"

namespace trelan {

// The texts of one row of the orders list: the order's, and those of its
// customer (the empty customer's when the code is not in the table).
struct OrderListRow {
  OrderRowTexts order;
  KupacTexts customer;
};

// The texts of one line of the current order: the line's, and those of its
// goods (the unknown article's, code "0" and an empty name, when the code
// is not in the goods table).
struct OrderLineRow {
  LineRowTexts line;
  RobaTexts goods;
};

// The most records a customers' or goods' data or change file may bring: far
// beyond any catalogue a device holds, and small enough that a table of it
// still fits the device.
constexpr int32_t kMaxTableRecords = 1000000;
// The most bytes of the trusted certificates file a data archive may bring.
constexpr uint64_t kTrustFileCap = 1 << 20;
// The most bytes of an archive entry the device does not read (a note of
// the office, say): it lands in the program folder, and nothing bigger.
constexpr int64_t kOtherEntryCap = 64 << 10;

class CTrelanDoc {
public:
  // Opens the orders store, then the goods table, then the customers table
  // in the program folder. A table that cannot open reports it and the
  // exception leaves the constructor (the tables opened so far are closed).
  // Then removes the temporary files a killed run left in the program
  // folder (sync/Temporaries.h). cfg must outlive the document.
  explicit CTrelanDoc(CfgFiles& cfg);
  ~CTrelanDoc() = default;
  CTrelanDoc(const CTrelanDoc&) = delete;
  CTrelanDoc& operator=(const CTrelanDoc&) = delete;

  // The current order.

  // Makes order i current; 0, an index past the end or a record that holds
  // no order gives a new empty order.
  void SelectOrder(int32_t i);
  int32_t GetCurrentOrderIndex() const { return nard_.GetCurrentOrderIndex(); }
  // Each sets one header field and stores the header at once.
  void SetCustomer(int32_t code) { nard_.SetCustomer(code); }
  void SetDelivery(int32_t index) { nard_.SetDelivery(index); }
  void SetPaymentTerm(int32_t term) { nard_.SetPaymentTerm(term); }
  // Sets and stores the current order's remark.
  void SetRemark(const std::u16string& text) { nard_.SetRemark(text); }
  const std::u16string& GetRemark() const { return nard_.RemarkText(); }
  int32_t GetCustomer() const { return nard_.GetCustomer(); }
  int32_t GetDelivery() const { return nard_.GetDelivery(); }
  int32_t GetPaymentTerm() const { return nard_.GetPaymentTerm(); }
  int32_t GetLineCount() const { return nard_.GetLineCount(); }
  double GetOrderTotal() const { return nard_.GetOrderTotal(); }
  bool IsCurrentOrderSent() const { return nard_.GetSentAt() != 0; }

  // code: the goods code, zero-terminated, at most 14 bytes used. Stores the
  // working line (appended when none is loaded, else replacing the loaded
  // one) and returns its line number.
  int32_t StoreLine(const char* code, double qty, double price);
  // Loads line n as the working line and hands its fields out (code: a
  // buffer of ItemRec::kCodeWidth bytes). A line the order does not have
  // gives an empty working line and zero fields.
  void LoadLine(int32_t n, char* code, double* qty, double* price);
  // Empties the working line, so that the next StoreLine appends.
  void ClearLine() { nard_.LoadLine(0); }
  // Loads line n and deletes it; the lines after it move down by one.
  void DeleteLine(int32_t n);

  // Lists and lookups.

  int ListOrders(bool includeSent, bool includeUnsent) { return nard_.ListOrders(includeSent, includeUnsent); }
  int32_t OrderAtRow(int row) const { return nard_.OrderAtRow(row); }
  // The texts of that row of the last list and of its customer; no table's
  // current record or formatted row changes (a list view may ask for any
  // row at any time). Empty order texts outside 1..count.
  OrderListRow OrderRowAt(int row) const;
  // The texts of line n of the current order and of its goods, looked up
  // by the line's code text (at most 14 characters of 8-bit text); no
  // table's current record or formatted line changes. File errors pass on.
  OrderLineRow LineRowAt(int32_t n) const;
  // True when order index i holds a stored order.
  bool IsOrder(int32_t i) const;
  // Order i as the questions about it name it: "Br. N" (its number) or
  // "Od <created>" (never numbered), then the customer's code and name
  // ("bez kupca" without one); empty when i holds no order.
  std::u16string OrderName(int32_t i);
  // Asks "Obrisati narudžbinu?" with the order's name on a line under it;
  // on Yes deletes order i (when it is one) and
  // starts a new empty order if it was the current one.
  void DeleteOrder(int32_t i);
  // Deletes the orders older than the configured retention periods; starts
  // a new empty order when the current one was among them.
  void PurgeOldOrders();
  // The goods table's FindAndLoad: the record number, 0 for an unknown code.
  int32_t FindGoods(const char* code) { return roba_.FindAndLoad(code); }
  // Item index of the configured delivery options; empty when missing.
  std::u16string GetDeliveryName(int32_t index) const;

  // Synchronisation.

  // Sends order i to the server (see SendOrder.cpp); true when it was
  // uploaded and recorded as sent. Every outcome except a declined resend
  // is shown in a message box.
  bool SendOrder(int32_t i);
  // Fetches and applies the data updates of the server (see Download.cpp).
  // True when it ended with one of its two final messages (updates applied,
  // or none new); false when a failure was reported.
  bool DownloadData();
  // Unpacks the archive of that name in the program folder into the program
  // folder, leaving out entries that would land elsewhere and, for an update
  // archive (the tables stay open then), the customers' and goods' data and
  // index files. All or nothing: an archive that is missing or damaged (an
  // entry that cannot be read whole), that does not fit on the disk, or
  // whose data or change file is no plausible file of its table (see
  // kMaxTableRecords) replaces no file and raises MFileException naming the
  // archive (the table file, for an implausible one).
  void ExtractArchive(const std::u16string& name);

  // The configuration the document was given.
  CfgFiles& Cfg() { return cfg_; }
  const CfgFiles& Cfg() const { return cfg_; }

  // The tables, for the dialogs that work on them directly.
  NardTable& Nard() { return nard_; }
  RobaTable& Roba() { return roba_; }
  KupacTable& Kupac() { return kupac_; }

private:
  // The question with OrderName(i) on a line of its own under it.
  std::u16string WithOrderName(const std::u16string& question, int32_t i);
  // The remark filed for order r as the remarks store keeps it (each line
  // feed a blank), without changing the current order's remark text.
  std::u16string StoredRemark(int32_t r);
  // After order r was changed on disk behind the working copy: when it is
  // the current order, takes its header over again, keeping the loaded line.
  void RefreshCurrent(int32_t r);

  CfgFiles& cfg_;
  NardTable nard_;
  RobaTable roba_;
  KupacTable kupac_;
};

}  // namespace trelan
