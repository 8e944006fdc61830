// trelan-data demo: a deterministic demo data set (the same bytes for the
// same arguments on every machine): customer and goods lists with Serbian
// Latin names, the central settings, and what the server publishes from
// them: the base archive of series 1 and its first update archive.
//
// OUTDIR receives customers.csv, goods.csv, Trelan.ini (the lists of the
// base archive), customers-001.csv, goods-001.csv (the lists after update
// 001), KupacPc.dat, RobaPc.dat, Trelan.cfg, KupacPc.upd, RobaPc.upd, and
// the archives ppc01000.zip and ppc01001.zip.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "platform/Folder.h"
#include "platform/Text.h"
#include "tools/data/DataTool.h"

namespace trelan::datatool {
namespace {

// A small generator of our own: the standard distributions differ between
// libraries, and the data set must not.
class Rng {
public:
  // The seed must not be zero: shifts and exclusive-ors of a zero state give zero for ever.
  explicit Rng(uint64_t seed) : s_(seed) {}
  // Three shift and exclusive-or steps advance the state, and bits 16 to 47 of it are the result.
  // Each call moves the one shared sequence on, so an added or dropped draw changes all the data
  // generated after it.
  uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return static_cast<uint32_t>(s_ >> 16);
  }
  // Uniform in 0..n-1.
  uint32_t Below(uint32_t n) { return Next() % n; }
  // The list's length is deduced from its type, so an added entry is drawn from at once; it also
  // changes which entries the existing draws select.
  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    return list[Below(N)];
  }

private:
  uint64_t s_;
};

// Capital Č, Ć, Đ, Š, Ž open some names; the small ones run through many.
constexpr const char* kSurnames[] = {
    "Petrović", "Jovanović", "Nikolić", "Đorđević", "Ilić", "Stanković", "Marković", "Pavlović", "Šarić",
    "Živković", "Čolić", "Ćirić", "Đukić", "Žarković", "Šećerović", "Čabarkapa", "Ćosić", "Tošić",
    "Kovačević", "Lazić", "Radić", "Milošević", "Vučković", "Simić", "Mitrović", "Božović", "Grujić",
    "Đurić", "Šuljagić", "Živanović", "Čupić", "Ćurčić", "Obradović", "Perišić", "Knežević", "Savić"};
constexpr const char* kFirstNames[] = {"Dragan", "Milica", "Nenad", "Jelena", "Đorđe", "Željko", "Šaban",
                                       "Čedomir", "Ćamil", "Snežana", "Dušan", "Ljiljana", "Živorad",
                                       "Branislava", "Miloš", "Radmila"};
constexpr const char* kShopKinds[] = {"Prodavnica", "Market", "Minimarket", "SZR", "TR", "Samoposluga",
                                      "Pekara", "Kiosk", "Diskont", "Apoteka"};
constexpr const char* kShopNames[] = {"Šumadija", "Žitko", "Čarobnjak", "Ćilim", "Đerdan", "Lipa", "Zora",
                                      "Sunce", "Duga", "Poljanica", "Kruna", "Bašta", "Izvor", "Točak",
                                      "Kolač", "Suncokret", "Livada", "Ždral"};
constexpr const char* kStreets[] = {"Kneza Miloša", "Cara Dušana", "Njegoševa", "Đure Jakšića", "Šumadijska",
                                    "Žička", "Čika Ljubina", "Ćirila i Metodija", "Vojvode Stepe",
                                    "Kralja Petra I", "Bulevar oslobođenja", "Takovska", "Gospodar Jovanova",
                                    "Užička", "Šabačka"};
constexpr const char* kCities[] = {"11000 Beograd", "21000 Novi Sad", "18000 Niš", "34000 Kragujevac",
                                   "32000 Čačak", "15000 Šabac", "35230 Ćuprija", "12000 Požarevac",
                                   "31000 Užice", "19000 Zaječar", "16000 Leskovac", "26300 Vršac",
                                   "36000 Kraljevo", "26000 Pančevo", "24000 Subotica", "23000 Zrenjanin",
                                   "14000 Valjevo", "37000 Kruševac", "22000 Sremska Mitrovica"};

// One row of the catalogue from which MakeArticle derives articles; mera also selects the list of
// package sizes.
struct Product {
  const char* name;
  const char* mera;
  double pak;
  double price;  // typical, in dinars
};
// The first article is "Čokolada ..." for every size, so that a search for
// "čokol" always finds something.
constexpr Product kProducts[] = {
    {"Čokolada mlečna", "kom", 20, 145.50}, {"Šećer kristal", "kg", 10, 119.99},
    {"Žvaka mentol", "kom", 50, 39.90},     {"Ćevapi smrznuti", "kg", 5, 899.00},
    {"Đumbir mleveni", "kom", 24, 89.00},   {"Kafa mlevena", "kom", 20, 349.00},
    {"Brašno T-500", "kg", 10, 89.90},      {"Ulje suncokretovo", "l", 12, 239.99},
    {"Mleko trajno 2,8%", "l", 12, 139.00}, {"Sok od jabuke", "l", 6, 169.00},
    {"Keks pšenični", "kom", 30, 79.90},    {"Čaj od nane", "kom", 20, 129.00},
    {"Šampon za kosu", "kom", 12, 289.00},  {"Žele bombone", "kom", 40, 99.00},
    {"Pašteta jetrena", "kom", 48, 69.90},  {"Ćufte u sosu", "kom", 12, 259.00},
    {"Deterdžent za veš", "kg", 4, 899.90}, {"Sir gauda", "kg", 3, 1099.00},
    {"Pivo svetlo", "l", 24, 119.00},       {"Voda negazirana", "l", 6, 59.90},
    {"Hleb beli", "kom", 20, 69.00},        {"Jaja konzumna", "kom", 30, 24.90},
    {"Pirinač dugo zrno", "kg", 10, 229.00}, {"Džem od šljiva", "kom", 12, 219.00},
    {"Čips slani", "kom", 24, 149.00},      {"Šunka pileća", "kg", 2, 1190.00},
};
// Package sizes by unit of measure.
constexpr const char* kWeights[] = {"1kg", "500g", "2kg", "250g", "5kg", "3kg", "750g", "400g", "10kg", "1,5kg"};
// The size lists need at least ten entries each, because MakeArticle picks from them with variant
// % 10. Sizes with a decimal comma also put commas into article names, which CsvQuote must then
// quote.
constexpr const char* kVolumes[] = {"1l", "0,5l", "1,5l", "2l", "0,33l", "0,75l", "5l", "0,25l", "3l", "0,2l"};
constexpr const char* kPieces[] = {"100g", "80g", "200g", "50g", "250g", "40g", "150g", "300g", "20g", "500g"};

// Cuts only where a character starts, so a multi-byte letter is never split. For "Čaj" and a limit
// of 1 the second byte of Č is passed over, and the cut falls at "a", byte 2, leaving "Č".
std::string Cut(const std::string& utf8, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && chars++ == maxChars) return utf8.substr(0, i);
  }
  return utf8;
}

// Counts the bytes that start a character: "Čaj" has four bytes but gives 3.
size_t Chars(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char b : utf8) n += (b & 0xC0) != 0x80;
  return n;
}

std::string Money(double v) { return Format("%.2f", v); }

// One line of the customers CSV before formatting, with the members in the order of its columns.
struct Customer {
  int code;
  std::string name, text2, text3;
  double saldo, uValuti, vanValute;
};

// One line of the goods CSV before formatting. The code is text here, while a customer's is a
// number.
struct Article {
  std::string code, name, mera;
  double pak;
  int rok;
  double cena, zaliha;
};

// The code depends on i alone, in steps of 7 from 1000, so different values of i never share a
// code; everything else is drawn from rng.
Customer MakeCustomer(Rng& rng, int i) {
  Customer c;
  c.code = 1000 + i * 7;
  // Names that would not fit their 30 characters are drawn again.
  for (int attempt = 0; attempt < 8 && (c.name.empty() || Chars(c.name) > 30); ++attempt) {
    if (rng.Below(3) == 0) c.name = std::string(rng.Pick(kFirstNames)) + " " + rng.Pick(kSurnames) + " PR";
    else c.name = std::string(rng.Pick(kShopKinds)) + " \"" + rng.Pick(kShopNames) + "\" " + rng.Pick(kSurnames);
  }
  // Takes effect only when the eighth draw was still too long.
  c.name = Cut(c.name, 30);
  c.text2 = Cut(std::string(rng.Pick(kStreets)) + " " + std::to_string(1 + rng.Below(180)), 30);
  c.text3 = rng.Pick(kCities);
  // One customer in four gets an amount here, up to 49999.99; the draws are whole hundredths, so
  // two decimals show them in full.
  c.vanValute = rng.Below(4) == 0 ? (rng.Below(5000000)) / 100.0 : 0;
  c.uValuti = (rng.Below(20000000)) / 100.0;
  // Normally the sum of the two amounts above; one customer in eight gets up to 9999.99 less, so
  // the three figures need not add up.
  c.saldo = c.uValuti + c.vanValute - (rng.Below(8) == 0 ? rng.Below(1000000) / 100.0 : 0);
  return c;
}

// Goes round the 26 products, and each full round is a new variant with another size. Article 26
// is the first product again with variant 1: code 10027, "Čokolada mlečna 80g".
Article MakeArticle(Rng& rng, int i) {
  const Product& p = kProducts[i % (sizeof kProducts / sizeof kProducts[0])];
  Article a;
  a.code = Format("%d", 10001 + i);
  int variant = i / static_cast<int>(sizeof kProducts / sizeof kProducts[0]);
  std::string name = p.name;
  if (variant > 0) {
    const std::string mera = p.mera;
    const char* const* sizes = mera == "kg" ? kWeights : mera == "l" ? kVolumes : kPieces;
    name += std::string(" ") + sizes[variant % 10];
  }
  // The sizes repeat after ten variants, so a number keeps the names apart: variant 10 of the
  // first product is "Čokolada mlečna 100g 1".
  if (variant >= 10) name += " " + std::to_string(variant / 10);
  a.name = Cut(name, 30);
  a.mera = p.mera;
  a.pak = p.pak;
  // One of 0, 15, 30 or 45.
  a.rok = static_cast<int>(rng.Below(4)) * 15;
  // One article in forty has no price yet.
  a.cena = rng.Below(40) == 0 ? 0 : p.price * (80 + rng.Below(41)) / 100.0;
  // Rounds to two decimals by adding a half and cutting off, which is right for prices of zero or
  // more: 39.90 at 83 percent is 33.117, and 3311.7 + 0.5 is cut to 3312, giving 33.12.
  a.cena = static_cast<int64_t>(a.cena * 100 + 0.5) / 100.0;
  a.zaliha = rng.Below(10) == 0 ? 0 : rng.Below(500000) / 100.0;
  return a;
}

void WriteText(const std::string& path, const std::string& text) {
  WriteAtomically(path, [&](const std::string& tmp) {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
    // Closed before the test, because buffered text may reach the file only now. The one test
    // covers a failed open, write or close, and throwing inside the callback makes WriteAtomically
    // remove the temporary file.
    out.close();
    if (!out) throw ToolError(Where(path) + ": cannot be written");
  });
}

// Names of shops contain quotes, so the text columns go through CsvQuote; the formatted numbers
// hold nothing that needs quoting.
std::string CustomersCsv(const std::vector<Customer>& list) {
  std::string s = "code,name,text2,text3,saldo,uValuti,vanValute\n";
  for (const Customer& c : list)
    s += std::to_string(c.code) + "," + CsvQuote(c.name) + "," + CsvQuote(c.text2) + "," + CsvQuote(c.text3) + "," +
         Money(c.saldo) + "," + Money(c.uValuti) + "," + Money(c.vanValute) + "\n";
  return s;
}

// Amounts of goods are written with three decimals and prices with two. Names such as "Mleko
// trajno 2,8%" hold a comma and come out quoted.
std::string GoodsCsv(const std::vector<Article>& list) {
  std::string s = "code,name,mera,pak,rok,cena,zaliha\n";
  for (const Article& a : list)
    s += CsvQuote(a.code) + "," + CsvQuote(a.name) + "," + CsvQuote(a.mera) + "," + Format("%.3f", a.pak) + "," +
         std::to_string(a.rok) + "," + Money(a.cena) + "," + Format("%.3f", a.zaliha) + "\n";
  return s;
}

int CountArg(const std::string& v, const char* what) {
  int n = 0;
  // Seven digits are needed for 1000000 itself but also allow 9999999, so the upper limit is
  // tested separately.
  if (!DigitsValue(v, 7, &n) || n < 1 || n > 1000000)
    throw UsageError(std::string("demo: ") + what + " is a count 1..1000000, not '" + v + "'");
  return n;
}

}  // namespace

// Builds both states of the lists in memory, writes them as CSV, then makes the data files, the
// change files and the archives from what is on disk. Each stage reads files of the one before, so
// the order matters.
int CmdDemo(const std::vector<std::string>& args) {
  const char* usage = "usage: trelan-data demo OUTDIR [--customers N --goods M]";
  int nCustomers = 300, nGoods = 1000;
  std::string dir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--customers" || args[i] == "--goods") {
      // An option as the last word has no value to take.
      if (i + 1 >= args.size()) throw UsageError(usage);
      if (args[i] == "--customers") nCustomers = CountArg(args[++i], "--customers");
      else nGoods = CountArg(args[++i], "--goods");
    } else if (dir.empty()) {
      dir = args[i];
    } else {
      throw UsageError(usage);
    }
  }
  if (dir.empty()) throw UsageError(usage);
  // The file names below are appended directly to dir, so it has to end in a slash.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (!MakeFolders(Utf8ToWide(dir))) throw ToolError(Where(dir) + ": the folder cannot be created");

  // One fixed seed and one generator serve the whole run. Customers are drawn before goods, so
  // another --customers count also changes the goods.
  Rng rng(0x7E1A4D3A2C0FFEEull);
  std::vector<Customer> customers;
  for (int i = 0; i < nCustomers; ++i) customers.push_back(MakeCustomer(rng, i));
  std::vector<Article> goods;
  for (int i = 0; i < nGoods; ++i) goods.push_back(MakeArticle(rng, i));

  // Update 001: new balances for one customer in twenty, new prices and
  // stock for one article in ten, and a few newcomers of each.
  std::vector<Customer> customers1 = customers;
  // Starts at index 0, so even a short list has a changed record; 300 customers give 15.
  for (size_t i = 0; i < customers1.size(); i += 20) {
    customers1[i].uValuti = rng.Below(20000000) / 100.0;
    // The plain sum again, so a deduction made by MakeCustomer disappears for these customers.
    customers1[i].saldo = customers1[i].uValuti + customers1[i].vanValute;
  }
  // Numbering goes on from the end of the base list, so newcomers get unused codes: 3100, 3107 and
  // 3114 after 300 customers. No record is taken out, since WriteChanges refuses a new list that
  // lacks an old code.
  for (int i = 0; i < 3; ++i) customers1.push_back(MakeCustomer(rng, nCustomers + i));
  std::vector<Article> goods1 = goods;
  for (size_t i = 0; i < goods1.size(); i += 10) {
    // Multiplying by 105 raises the price by 5 percent and turns it into hundredths in one step:
    // 100.00 becomes 10500, then 105.00. An article without a price stays at 0.
    goods1[i].cena = static_cast<int64_t>(goods1[i].cena * 105 + 0.5) / 100.0;
    goods1[i].zaliha = rng.Below(500000) / 100.0;
  }
  for (int i = 0; i < 5; ++i) goods1.push_back(MakeArticle(rng, nGoods + i));

  const std::string ini =
      "# Central settings of the demo\n"
      "allowUnknownGoods=0\n"
      "priceEditable=1\n"
      "balanceRows=7\n"
      "termEditable=1\n"
      "deliveryOptions=Lično preuzimanje;Dostava kamionom;Pošta;Kurirska služba\n"
      "orderFileLines=127\n"
      "orderLinePrices=1\n";

  // The lists must be on disk before the conversions below, which read them back.
  WriteText(dir + "customers.csv", CustomersCsv(customers));
  WriteText(dir + "goods.csv", GoodsCsv(goods));
  WriteText(dir + "customers-001.csv", CustomersCsv(customers1));
  WriteText(dir + "goods-001.csv", GoodsCsv(goods1));
  WriteText(dir + "Trelan.ini", ini);

  // The same road as the office's: through the CSV files.
  WriteCustomers(dir + "KupacPc.dat", ReadCustomersCsv(dir + "customers.csv"));
  WriteGoods(dir + "RobaPc.dat", ReadGoodsCsv(dir + "goods.csv"));
  WriteConfig(dir + "Trelan.cfg", ReadConfigIni(dir + "Trelan.ini"));
  // Compares the base data file written above with the updated CSV, so KupacPc.dat has to exist by
  // now.
  WriteChanges(Kind::Customers, dir + "KupacPc.dat", dir + "customers-001.csv", dir + "KupacPc.upd");
  WriteChanges(Kind::Goods, dir + "RobaPc.dat", dir + "goods-001.csv", dir + "RobaPc.upd");

  // A fixed time stamp (2024-01-01 08:00) keeps the archives identical too.
  const uint32_t dosDate = (44u << 25) | (1u << 21) | (1u << 16) | (8u << 11);
  // The date part of dosDate counts years from 1980, so 44 is 2024; month, day and hour sit at
  // bits 21, 16 and 11. The base archive, update 0, carries the full data files and the settings.
  std::printf("%s\n", Pack(1, 0, {dir + "KupacPc.dat", dir + "RobaPc.dat", dir + "Trelan.cfg"}, dir, dosDate).c_str());
  // Update 1 carries just the two change files, which apply to the lists in the base archive.
  std::printf("%s\n", Pack(1, 1, {dir + "KupacPc.upd", dir + "RobaPc.upd"}, dir, dosDate).c_str());
  return kOk;
}

}  // namespace trelan::datatool
