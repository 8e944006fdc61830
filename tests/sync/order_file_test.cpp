/*
 * Pins down, byte for byte, the order text that FormatOrderFile writes and the file names built by
 * OrderFileName. Tests start from the order of Example, change the fields under test and either
 * compare the bytes returned by Build or, for refusals, call the formatter directly and check
 * message and emptied output. Optional header lines come first, closed by a blank line, then one
 * fixed-width line per item. Texts are adapted to fit, while numbers too wide for their field stop
 * the whole file.
 */
#include "sync/OrderFile.h"

#include <gtest/gtest.h>

#include <limits>

#include "data/CfgFiles.h"

namespace trelan {
namespace {

// Leaves fileLines and linePrices at their defaults, which give neither header lines nor prices;
// tests switch on what they need. The delivery index counts from zero but is written from one, so
// 1 comes out as "D:2".
OrderFileData Example() {
  OrderFileData d;
  d.oprCode = 12;
  d.oprName = u"Petar Šumić";
  d.customerCode = 1043;
  d.term = 15;
  d.delivery = 1;
  d.deliveryName = u"Kombi";
  d.remark = u"Hitno, do petka";
  d.lines = {{"10025", 12.0, 145.5}};
  return d;
}

// A refusal is only a non-fatal failure here, so the caller's comparison still runs and reports
// too.
std::string Build(const OrderFileData& d) {
  std::string bytes;
  auto refusal = FormatOrderFile(d, &bytes);
  EXPECT_FALSE(refusal.has_value());
  return bytes;
}

TEST(OrderFileTest, ExampleWithPricesToTheByte) {
  OrderFileData d = Example();
  d.fileLines =  // 29
      TrelanCfgRec::kOprCodeLine | TrelanCfgRec::kCustomerLine | TrelanCfgRec::kTermLine | TrelanCfgRec::kDeliveryLine;
  d.linePrices = true;
  EXPECT_EQ(Build(d),
            "O:  12\r\n"
            "S:    1043\r\n"
            "R:  15\r\n"
            "D:2\r\n"
            "\r\n"
            "         10025         12.000         145.50\r\n");
}

// With no header line chosen, the blank separator is left out as well.
TEST(OrderFileTest, NoHeaderLinesStartsWithTheFirstItem) {
  OrderFileData d = Example();
  d.lines.push_back({"A-7", 0.5, 3});
  EXPECT_EQ(Build(d),
            "         10025         12.000\r\n"
            "           A-7          0.500\r\n");
  d.linePrices = true;
  std::string withPrices = Build(d);
  // Each priced line takes 14 columns for the code, 15 for the quantity, 15 for the price and 2
  // for CR LF, 46 in all; the second item therefore starts at offset 46.
  EXPECT_EQ(withPrices.size(), 2u * 46u);
  EXPECT_EQ(withPrices.substr(46), "           A-7          0.500           3.00\r\n");
}

TEST(OrderFileTest, AllHeaderLinesInWindows1250) {
  OrderFileData d = Example();
  d.fileLines = TrelanCfgRec::kAllHeaderLines;
  std::string bytes = Build(d);
  // Š and ć take one byte each in this code page, 8A and E6.
  EXPECT_EQ(bytes,
            "O:  12\r\n"
            "I:Petar \x8a" "umi\xe6\r\n"
            "S:    1043\r\n"
            "R:  15\r\n"
            "D:2\r\n"
            "N:Kombi\r\n"
            "K:Hitno, do petka\r\n"
            "\r\n"
            "         10025         12.000\r\n");
}

// A line break in a text would start a line of its own, which the server
// would read as another header line or an item.
TEST(OrderFileTest, TextsStayOnTheirLines) {
  OrderFileData d = Example();
  d.fileLines = TrelanCfgRec::kOprNameLine | TrelanCfgRec::kDeliveryNameLine | TrelanCfgRec::kRemarkLine;
  d.oprName = u"Ana\r\nS:    9999";
  d.deliveryName = u"Kom\nbi\r";
  d.remark = u"Hitno\r\ndo petka\n";
  // The blank line after the header is written even when no item follows.
  d.lines.clear();
  EXPECT_EQ(Build(d), "I:Ana  S:    9999\r\nN:Kom bi \r\nK:Hitno  do petka \r\n\r\n");
}

// Every control character of the three texts becomes a blank (C0, DEL, C1
// and the Unicode line and paragraph separators), one by one.
TEST(OrderFileTest, EveryControlCharacterBecomesABlank) {
  std::u16string controls;
  // Starts at 1, so NUL is not covered. The three groups give 31 + 33 + 2 = 66 characters, hence
  // 198 cases.
  for (char16_t c = 0x01; c < 0x20; ++c) controls += c;
  for (char16_t c = 0x7f; c <= 0x9f; ++c) controls += c;
  controls += u"\u2028\u2029";
  int cases = 0;
  for (char16_t c : controls) {
    for (int field = 0; field < 3; ++field) {
      OrderFileData d;
      d.fileLines = TrelanCfgRec::kOprNameLine | TrelanCfgRec::kDeliveryNameLine | TrelanCfgRec::kRemarkLine;
      std::u16string text = std::u16string(u"a") + c + u"b";
      d.oprName = field == 0 ? text : u"ab";
      d.deliveryName = field == 1 ? text : u"ab";
      d.remark = field == 2 ? text : u"ab";
      std::string want = std::string("I:") + (field == 0 ? "a b" : "ab") + "\r\nN:" + (field == 1 ? "a b" : "ab") +
                         "\r\nK:" + (field == 2 ? "a b" : "ab") + "\r\n\r\n";
      EXPECT_EQ(Build(d), want) << "character " << int(c) << " in field " << field;
      ++cases;
    }
  }
  EXPECT_EQ(cases, 3 * static_cast<int>(controls.size()));
}

// No file carries a quantity or price that is not a finite number.
TEST(OrderFileTest, ANonFiniteQuantityOrPriceIsRefused) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double qty, price;
    bool prices;
  } cases[] = {{inf, 1, false}, {-inf, 1, true}, {nan, 1, false}, {1, inf, true}, {1, nan, true}};
  for (const Case& c : cases) {
    OrderFileData d = Example();
    d.linePrices = c.prices;
    // Goes in behind the valid line of Example, which is why the message names item 2.
    d.lines.push_back({"B", c.qty, c.price});
    // Old contents show that a refusal empties the output and doesn't merely leave it untouched.
    std::string bytes = "stale";
    auto refusal = FormatOrderFile(d, &bytes);
    ASSERT_TRUE(refusal.has_value()) << c.qty << " " << c.price;
    EXPECT_EQ(*refusal, u"Narudžbina nije poslata jer stavka 2 nema ispravnu količinu ili cenu!");
    EXPECT_TRUE(bytes.empty());
  }
  // A price the file does not carry does not stop it.
  OrderFileData d = Example();
  d.lines[0].price = nan;
  EXPECT_EQ(Build(d), "         10025         12.000\r\n");
}

TEST(OrderFileTest, MissingDeliveryNameGivesAnEmptyNLine) {
  OrderFileData d = Example();
  d.fileLines = TrelanCfgRec::kDeliveryNameLine;
  d.deliveryName.clear();
  d.lines.clear();
  EXPECT_EQ(Build(d), "N:\r\n\r\n");
}

TEST(OrderFileTest, LongGoodsCodeIsCutTo14Columns) {
  OrderFileData d = Example();
  // Fifteen characters: the last one, O, is dropped without a refusal, unlike an overlong number.
  d.lines = {{"ABCDEFGHIJKLMNO", 1, 1}};
  EXPECT_EQ(Build(d), "ABCDEFGHIJKLMN          1.000\r\n");
}

// Values that would not fit their fixed field are refused, never written.
TEST(OrderFileTest, ValuesWiderThanTheirFieldsAreRefused) {
  struct Case {
    const char* what;
    void (*change)(OrderFileData&);
    const char16_t* message;
  };
  const Case cases[] = {
      {"delivery 10", [](OrderFileData& d) { d.delivery = 9; },
       u"Narudžbina nije poslata jer redni broj dostave ima više od 1 znaka!"},
      {"customer 9 digits", [](OrderFileData& d) { d.customerCode = 123456789; },
       u"Narudžbina nije poslata jer šifra kupca ima više od 8 znakova!"},
      {"term 5 digits", [](OrderFileData& d) { d.term = 12345; },
       u"Narudžbina nije poslata jer rok plaćanja ima više od 4 znaka!"},
      {"remark 254 bytes", [](OrderFileData& d) { d.remark = std::u16string(254, u'x'); },
       u"Narudžbina nije poslata jer napomena ima više od 253 znaka!"},
      {"quantity 12 digits", [](OrderFileData& d) { d.lines[0].qty = 123456789012.0; },
       u"Narudžbina nije poslata jer količina u stavci 1 ima više od 15 znakova!"},
      {"price 13 digits", [](OrderFileData& d) { d.lines[0].price = 1234567890123.0; },
       u"Narudžbina nije poslata jer cena u stavci 1 ima više od 15 znakova!"},
  };
  for (const Case& c : cases) {
    OrderFileData d = Example();
    // Every header line and the price are switched on so that each changed value is really due to
    // be written.
    d.fileLines = TrelanCfgRec::kAllHeaderLines;
    d.linePrices = true;
    c.change(d);
    std::string bytes = "stale";
    auto refusal = FormatOrderFile(d, &bytes);
    ASSERT_TRUE(refusal.has_value()) << c.what;
    EXPECT_EQ(*refusal, c.message) << c.what;
    EXPECT_TRUE(bytes.empty()) << c.what;
  }
}

// The decimals count towards the width: 11 digits plus ".000" and 12 digits plus ".00" both fill
// exactly 15 columns. Delivery 8 is written as 9, the last single digit.
TEST(OrderFileTest, BoundaryValuesStillFit) {
  OrderFileData d = Example();
  d.fileLines = TrelanCfgRec::kAllHeaderLines;
  d.linePrices = true;
  d.delivery = 8;
  d.customerCode = 99999999;
  d.term = 9999;
  d.remark = std::u16string(253, u'x');
  d.lines[0].qty = 99999999999.0;
  d.lines[0].price = 999999999999.0;
  std::string bytes = Build(d);
  EXPECT_NE(bytes.find("D:9\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("S:99999999\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("R:9999\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("K:" + std::string(253, 'x') + "\r\n"), std::string::npos);
  // Full fields touch with no blank between them, so a reader has to split the line by column.
  EXPECT_NE(bytes.find("         1002599999999999.000999999999999.00\r\n"), std::string::npos);
}

// Three digits of operator code precede five of order number: 7 and 42 give 007 and 00042. Zero is
// refused as an order number, and 1000 or 100000 would need a digit more than its part has.
TEST(OrderFileTest, FileNames) {
  EXPECT_EQ(OrderFileName(OrderFileNumber(7, 42)), u"00700042.txt");
  EXPECT_EQ(OrderFileName(OrderFileNumber(12, 345)), u"01200345.txt");
  EXPECT_EQ(OrderFileName(OrderFileNumber(999, 99999)), u"99999999.txt");
  EXPECT_FALSE(CheckOrderFileNumber(999, 99999).has_value());
  EXPECT_TRUE(CheckOrderFileNumber(1000, 1).has_value());
  EXPECT_TRUE(CheckOrderFileNumber(7, 0).has_value());
  EXPECT_TRUE(CheckOrderFileNumber(7, 100000).has_value());
}

}  // namespace
}  // namespace trelan
