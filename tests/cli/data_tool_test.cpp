// trelan-data, the office's tool, run as a program: what it makes must be
// what the device's own code reads back (its tables through trelan-cli, its
// download through a real FTP server, its order files), and every refused
// input must be named with its place and leave nothing written.
#include <unzip.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <map>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/RobaTable.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::ScratchFolder;
using test::WriteFileBytes;

// The outcome of one program run: rc and out come from test::RunCommand, err from a file the shell
// fills. rc starts at -1, so a Ran that was never filled does not look like a success.
struct Ran {
  int rc = -1;
  std::string out;
  std::string err;
};

// Runs a program of the build in dir with the arguments (a shell text).
Ran Program(const ScratchFolder& dir, const std::string& program, const std::string& args,
            const std::string& stdinText = "") {
  // The command is one shell text, so args may carry quotes, $(...) and even further commands
  // after &&. Names in args are relative to the scratch folder because of the cd. The 2> at the
  // end binds to the last command of a chain, so err holds what that last command said and nothing
  // of the commands before it.
  Ran r;
  std::string cmd = "cd " + dir.path() + " && ";
  // The text is an argument of printf and not its format, so a % in it stays as it is. It stands
  // in single quotes and therefore must not contain one. The status of a pipeline is that of its
  // last command, so rc is still the program's own.
  if (!stdinText.empty()) cmd += "printf '%s\\n' '" + stdinText + "' | ";
  cmd += std::string(TRELAN_BINARY_DIR) + "/" + program + " " + args + " 2>" + dir.File("stderr.txt");
  r.rc = test::RunCommand(cmd, &r.out);
  // Read only after RunCommand has come back, when the program has finished writing. The
  // redirection empties the file at each run, so messages of an earlier call on the same folder do
  // not show up here.
  r.err = ReadFileBytes(dir.File("stderr.txt"));
  return r;
}

// The tool's name is put in front here, so args starts with the subcommand, for example "customers
// c.csv KupacPc.dat".
Ran Tool(const ScratchFolder& dir, const std::string& args) { return Program(dir, "trelan-data", args); }

// trelan-cli on the program folder dev inside dir.
Ran Cli(const ScratchFolder& dir, const std::string& args, const std::string& stdinText = "") {
  // The folder is given relative to dir, which works because Program changes into dir first. Each
  // call is a process of its own, so whatever one call leaves for the next must have gone through
  // the files in dev.
  return Program(dir, "trelan-cli", "--folder dev " + args, stdinText);
}

// width is the whole field of the record, one more than the characters that fit: 31 for a name of
// at most 30, 15 for a goods code of at most 14. The field holds windows-1250, while the literals
// in the tests are UTF-8, hence the way through wide text.
std::string Utf8(const char* field, size_t width) { return WideToUtf8(AnsiToWide(field, width)); }

// The entries of a zip archive, name -> bytes, through the reader the device uses.
std::map<std::string, std::string> ZipEntries(const std::string& path) {
  // An archive that cannot be opened gives an empty map, so a caller must check size() and not
  // just go through the entries. Two entries of the same name would count as one.
  std::map<std::string, std::string> out;
  unzFile z = unzOpen64(path.c_str());
  if (!z) return out;
  for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
    // Entry names must be shorter than 256 bytes, since minizip ends the name with a NUL only when
    // there is room for it. The archives here hold short names such as KupacPc.dat.
    char name[256];
    unz_file_info64 info;
    unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    // Sized from the directory entry, so that a single read takes the whole file.
    std::string bytes(info.uncompressed_size, '\0');
    unzOpenCurrentFile(z);
    int n = unzReadCurrentFile(z, bytes.data(), static_cast<unsigned>(bytes.size()));
    unzCloseCurrentFile(z);
    // A negative result is an error of the read. It becomes empty bytes, which then fail the
    // comparison with the real file instead of passing as a string of NULs.
    bytes.resize(n < 0 ? 0 : n);
    out[name] = bytes;
  }
  unzClose(z);
  return out;
}

// The tool finds columns by these names, so a test may write its own header in another order. Rows
// built on this header have fixed places, which the refusal messages depend on: in
// "1,x,,,12.3.4,0,0" saldo starts at character 7.
const char kCustomersHeader[] = "code,name,text2,text3,saldo,uValuti,vanValute\n";
// pak, cena and zaliha take decimals, rok takes a whole number from 0 to 65535. code is text here,
// not a number as it is for customers.
const char kGoodsHeader[] = "code,name,mera,pak,rok,cena,zaliha\n";

// Checks the table twice: first the raw records, then what the device's program prints from the
// same file. The first shows what was stored, the second that the device understands it.
TEST(DataTool, CustomersCsvBecomesTheDeviceTable) {
  ScratchFolder dir(false);
  // Quoted fields with commas and quotes, CR LF line ends, columns in another
  // order, and every Serbian letter in both cases.
  WriteFileBytes(dir.File("c.csv"),
                 "name,code,text2,text3,saldo,uValuti,vanValute\r\n"
                 "\"Prodavnica \"\"Žitko\"\", Čačak\",1043,Đure Jakšića 5,32000 Čačak,1234.5,-20,0\r\n"
                 "ČĆĐŠŽ čćđšž d.o.o.,7,\"\",Niš,0,1000,-0.25\r\n");
  Ran r = Tool(dir, "customers c.csv KupacPc.dat");
  ASSERT_EQ(r.rc, 0) << r.err;

  // The records keep the order of the rows, so recs[0] is customer 1043 although 7 is the smaller
  // code.
  auto recs = test::ReadRecordFile<KupacRec>(dir.File("KupacPc.dat"));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].code, 1043);
  EXPECT_EQ(Utf8(recs[0].name, 31), "Prodavnica \"Žitko\", Čačak");
  EXPECT_EQ(Utf8(recs[0].text2, 31), "Đure Jakšića 5");
  // Exact comparison of floating point values is sound here because 1234.5 and -0.25 have exact
  // binary forms. A value such as 89.9 would need more care with the type it is stored in.
  EXPECT_EQ(recs[0].saldo, 1234.5);
  EXPECT_EQ(recs[0].uValuti, -20);
  EXPECT_EQ(recs[1].code, 7);
  EXPECT_EQ(Utf8(recs[1].name, 31), "ČĆĐŠŽ čćđšž d.o.o.");
  EXPECT_EQ(recs[1].uValuti, 1000);
  EXPECT_EQ(recs[1].vanValute, -0.25);
  // After a success only the finished table may remain; the refusal test checks for the same .part
  // name after a failure.
  EXPECT_FALSE(FileExists(dir.File("KupacPc.dat.part")));

  // The device's table shows the same values.
  ASSERT_TRUE(MakeFolders(Utf8ToWide(dir.File("dev"))));
  // The file is moved, not copied, so KupacPc.dat no longer exists in dir itself afterwards. The
  // dev folder must have been made before this.
  std::rename(dir.File("KupacPc.dat").c_str(), dir.File("dev/KupacPc.dat").c_str());
  // The lookups below come after apply, which has the device take over the file that was just put
  // into its folder.
  ASSERT_EQ(Cli(dir, "apply customers full").rc, 0);
  r = Cli(dir, "customers get 1043");
  // The three amounts are printed 14 wide with two decimals: 1234.5 becomes seven blanks and
  // 1234.50. They stand in the order saldo, uValuti, vanValute.
  EXPECT_EQ(r.out, "Prodavnica \"Žitko\", Čačak\nĐure Jakšića 5\n32000 Čačak\n       1234.50\n        -20.00\n"
                   "          0.00\n");
  // Only customer 7 has this run of letters in its name. Its empty text2 shows as two tabs in a
  // row before Niš.
  r = Cli(dir, "customers search 'čćđšž'");
  EXPECT_EQ(r.out, "7\tČĆĐŠŽ čćđšž d.o.o.\t\tNiš\n");
}

// The rows sit at the edges of the format: a code of 14 characters fills its field, rok 65535 is
// the largest allowed, one price is 0 and one stock is negative.
TEST(DataTool, GoodsCsvBecomesTheDeviceTable) {
  ScratchFolder dir(false);
  WriteFileBytes(dir.File("g.csv"), std::string(kGoodsHeader) +
                                        "ŠK-1,\"Šećer kristal, 1kg\",kg,1.5,30,89.9,-5\n"
                                        "žv-2,Žvaka mentol,kom,50,65535,0,12\n"
                                        "12345678901234,\"Ćevapi \"\"Đerdap\"\"\",kg,0.25,0,899,1.125\n");
  Ran r = Tool(dir, "goods g.csv RobaPc.dat");
  ASSERT_EQ(r.rc, 0) << r.err;
  auto recs = test::ReadRecordFile<RobaRec>(dir.File("RobaPc.dat"));
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(Utf8(recs[0].code, 15), "ŠK-1");
  EXPECT_EQ(Utf8(recs[0].name, 31), "Šećer kristal, 1kg");
  // pak is stored as a float, so it is compared with a float literal; 1.5 is exact in both types.
  EXPECT_EQ(recs[0].pak, 1.5f);
  EXPECT_EQ(recs[0].rok, 30);
  // The record keeps the negative stock as given. The device prints 0.000 for it, as the expected
  // text of goods get further down shows, so the sign can be checked only here.
  EXPECT_EQ(recs[0].zaliha, -5);
  EXPECT_EQ(recs[1].rok, 65535);
  // With 14 characters the code takes all but one place of its 15, the longest case that must come
  // back uncut.
  EXPECT_EQ(Utf8(recs[2].code, 15), "12345678901234");
  EXPECT_EQ(Utf8(recs[2].name, 31), "Ćevapi \"Đerdap\"");

  ASSERT_TRUE(MakeFolders(Utf8ToWide(dir.File("dev"))));
  std::rename(dir.File("RobaPc.dat").c_str(), dir.File("dev/RobaPc.dat").c_str());
  ASSERT_EQ(Cli(dir, "apply goods full").rc, 0);
  // The index finds a code typed in the other case.
  EXPECT_EQ(Cli(dir, "goods get 'šk-1'").out,
            "Šećer kristal, 1kg\nMera: kg; Pak:    1.500; Rok:  30\nZaliha:       0.000\n     89.90\n");
  // The stored code is žv-2, so this lookup needs ž and Ž to count as the same letter. The price
  // is 0, for which the device prints dashes, and it prints dashes for the stock as well although
  // the record holds 12.
  EXPECT_EQ(Cli(dir, "goods get 'ŽV-2'").out, "Žvaka mentol\nMera: kom; Pak:   50.000; Rok: 65535\n"
                                              "Zaliha: --------\n-------\n");
  // The search matches Ćevapi from a lower case ć. The result starts with a line of column titles,
  // and a row ends with its running number, here 1.
  EXPECT_EQ(Cli(dir, "goods search 'ćevapi'").out,
            "Roba\tCena\tZaliha\tŠifra\tRbr.\nĆevapi \"Đerdap\"\t    899.00\t      1.125\t12345678901234\t    1.\n");
}

// One refused input: the files it starts from, the command, the message
// (a part of it naming the place) and the output that must not appear.
struct Refusal {
  // Names the case in a failure report; all cases run inside one test, so without it a failed
  // check could not be told apart.
  const char* what;
  // File name to exact bytes, written into the fresh folder before the command runs. An empty map
  // means the command must cope with missing input.
  std::map<std::string, std::string> files;
  // The text after the tool's own name. A case that needs prepared files chains several calls with
  // &&, and $T stands for the tool's path in the later ones.
  std::string args;
  // 1 when the input is refused, 2 when the command line itself is wrong, such as a series of 0 or
  // a missing argument.
  int rc;
  std::string message;
  // Left empty when there is no output file to check, as for orders, which prints its result.
  std::string output;
};

// Each case is wrong in one respect, so the message can be tied to one rule. Limits are tried one
// step past the edge: a customer code of 100000000 has nine digits while the S: line has room for
// eight, and rok 65536 is one above its range.
TEST(DataTool, RefusalsNameThePlaceAndWriteNothing) {
  // Columns in messages count characters, not bytes. In "1,Čaj ğ" the ğ is character 7, while Č
  // alone already takes two bytes. An opening quote counts too: in 1,x,,"ok 😀" the emoji is
  // character 10.
  const std::string C = kCustomersHeader;
  // A number in quotes is reported at its first character after the quote: in A,x,kom,1,0,"12,5"
  // the quote is character 13 and cena starts at 14. The pak of 1 with 39 zeros is refused because
  // a float ends near 3.4 with 38 zeros.
  const std::string G = kGoodsHeader;
  // The old customer list for the changes and pack cases. Records are numbered from 1, so Prvi is
  // record 1, the number named when a new list leaves that customer out.
  const std::string kup = C + "1,Prvi,,,0,0,0\n2,Drugi,,,0,0,0\n";
  // The old goods list; čaj is record 2. Goods records are 72 bytes and customer records 121,
  // which is how a table stored under the other table's name is noticed.
  const std::string rob = G + "A1,Prvi,kom,1,0,1,1\nčaj,Čaj,kom,1,0,1,1\n";
  const std::vector<Refusal> cases = {
      // customers
      {"character outside windows-1250", {{"c.csv", C + "1,Čaj ğ,,,0,0,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:2:7: name: the character 'ğ' (U+011F) is not in windows-1250", "out.dat"},
      {"emoji", {{"c.csv", C + "1,x,,\"ok 😀\",0,0,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:2:10: text3: the character '😀' (U+1F600) is not in windows-1250", "out.dat"},
      {"invalid UTF-8", {{"c.csv", C + "1,ab\xC3,,,0,0,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:2:5: name: not valid UTF-8 (byte 0xC3)", "out.dat"},
      {"name of 31 characters", {{"c.csv", C + "1," + std::string(30, 'a') + "Ž,,,0,0,0\n"}},
       "customers c.csv out.dat", 1, "c.csv:2:3: name: '" + std::string(30, 'a') + "Ž' has 31 characters, at most 30 fit",
       "out.dat"},
      {"code not an integer", {{"c.csv", C + "1.5,x,,,0,0,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:2:1: code: '1.5' is not a whole number", "out.dat"},
      {"code 0", {{"c.csv", C + "0,x,,,0,0,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:2:1: code: 0 is outside 1..99999999", "out.dat"},
      {"code wider than the order file's S: line", {{"c.csv", C + "100000000,x,,,0,0,0\n"}},
       "customers c.csv out.dat", 1, "code: 100000000 is outside 1..99999999", "out.dat"},
      {"code beyond int64", {{"c.csv", C + "99999999999999999999,x,,,0,0,0\n"}}, "customers c.csv out.dat", 1,
       "is outside 1..99999999", "out.dat"},
      {"balance that does not parse", {{"c.csv", C + "1,x,,,12.3.4,0,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:2:7: saldo: '12.3.4' is not a number", "out.dat"},
      {"empty balance", {{"c.csv", C + "1,x,,,0,,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:2:9: uValuti: no value; a number is needed", "out.dat"},
      {"duplicate customer code", {{"c.csv", C + "5,a,,,0,0,0\n6,b,,,0,0,0\n5,c,,,0,0,0\n"}},
       "customers c.csv out.dat", 1, "c.csv:4:1: code: the customer code 5 is on line 2 already", "out.dat"},
      {"missing column", {{"c.csv", "code,name,text2,text3,saldo,uValuti\n1,a,,,0,0\n"}},
       "customers c.csv out.dat", 1, "c.csv:1: the column 'vanValute' is missing", "out.dat"},
      {"unknown column", {{"c.csv", "code,name,text2,text3,saldo,uValuti,vanValute,x\n"}},
       "customers c.csv out.dat", 1, "c.csv:1: unknown column 'x'", "out.dat"},
      {"short row", {{"c.csv", C + "1,a,,,0,0,0\n2,b,,,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:3:1: 5 fields, but the header names 7 columns", "out.dat"},
      {"unclosed quote", {{"c.csv", C + "1,\"abc,,,0,0,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:2:3: the quoted field is not closed", "out.dat"},
      {"quote inside a field", {{"c.csv", C + "1,ab\"c,,,0,0,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:2:5: a quote inside an unquoted field", "out.dat"},
      {"text after a closing quote", {{"c.csv", C + "1,\"ab\"c,,,0,0,0\n"}}, "customers c.csv out.dat", 1,
       "c.csv:2:7: text after the closing quote of a field", "out.dat"},
      {"output folder missing", {{"c.csv", C + "1,a,,,0,0,0\n"}}, "customers c.csv nodir/out.dat", 1,
       "nodir/out.dat: cannot be written", ""},
      {"empty file", {{"c.csv", ""}}, "customers c.csv out.dat", 1, "c.csv: the file is empty", "out.dat"},
      {"missing input", {}, "customers none.csv out.dat", 1, "none.csv: no such file", "out.dat"},
      {"wrong arguments", {}, "customers only.csv", 2, "usage: trelan-data customers IN.csv OUT.dat", ""},
      // goods
      {"goods code of 15 characters", {{"g.csv", G + "123456789012345,x,kom,1,0,1,1\n"}}, "goods g.csv out.dat", 1,
       "g.csv:2:1: code: '123456789012345' has 15 characters, at most 14 fit", "out.dat"},
      {"unit of 4 characters", {{"g.csv", G + "A,x,kilo,1,0,1,1\n"}}, "goods g.csv out.dat", 1,
       "g.csv:2:5: mera: 'kilo' has 4 characters, at most 3 fit", "out.dat"},
      {"name of 31 characters", {{"g.csv", G + "A," + std::string(31, 'x') + ",kom,1,0,1,1\n"}},
       "goods g.csv out.dat", 1, "name: '" + std::string(31, 'x') + "' has 31 characters, at most 30 fit",
       "out.dat"},
      {"empty goods code", {{"g.csv", G + ",x,kom,1,0,1,1\n"}}, "goods g.csv out.dat", 1,
       "g.csv:2:1: code: empty; every article needs a code", "out.dat"},
      {"rok above 65535", {{"g.csv", G + "A,x,kom,1,65536,1,1\n"}}, "goods g.csv out.dat", 1,
       "g.csv:2:11: rok: 65536 is outside 0..65535", "out.dat"},
      {"negative rok", {{"g.csv", G + "A,x,kom,1,-1,1,1\n"}}, "goods g.csv out.dat", 1,
       "rok: -1 is outside 0..65535", "out.dat"},
      {"rok with decimals", {{"g.csv", G + "A,x,kom,1,1.5,1,1\n"}}, "goods g.csv out.dat", 1,
       "rok: '1.5' is not a whole number", "out.dat"},
      {"decimal comma", {{"g.csv", G + "A,x,kom,1,0,\"12,5\",1\n"}}, "goods g.csv out.dat", 1,
       "g.csv:2:14: cena: '12,5' is not a number (the decimal point is '.')", "out.dat"},
      {"pak that does not parse", {{"g.csv", G + "A,x,kom,pola,0,1,1\n"}}, "goods g.csv out.dat", 1,
       "pak: 'pola' is not a number", "out.dat"},
      {"pak beyond a float", {{"g.csv", G + "A,x,kom,1" + std::string(39, '0') + ",0,1,1\n"}}, "goods g.csv out.dat",
       1, "pak: 1" + std::string(39, '0') + " is too large", "out.dat"},
      {"price with an exponent", {{"g.csv", G + "A,x,kom,1,0,1e3,1\n"}}, "goods g.csv out.dat", 1,
       "cena: '1e3' is not a number", "out.dat"},
      {"stock nan", {{"g.csv", G + "A,x,kom,1,0,1,nan\n"}}, "goods g.csv out.dat", 1,
       "zaliha: 'nan' is not a number", "out.dat"},
      {"price in hexadecimal", {{"g.csv", G + "A,x,kom,1,0,0x10,1\n"}}, "goods g.csv out.dat", 1,
       "cena: '0x10' is not a number", "out.dat"},
      {"duplicate code in other case", {{"g.csv", G + "abc,x,kom,1,0,1,1\nB,y,kom,1,0,1,1\nABC,z,kom,1,0,1,1\n"}},
       "goods g.csv out.dat", 1,
       "g.csv:4:1: code: 'ABC' is the code 'abc' of line 2 (codes are compared ignoring letter case)", "out.dat"},
      {"duplicate code with Serbian letters", {{"g.csv", G + "čaj-Š,x,kom,1,0,1,1\nČAJ-š,y,kom,1,0,1,1\n"}},
       "goods g.csv out.dat", 1, "g.csv:3:1: code: 'ČAJ-š' is the code 'čaj-Š' of line 2", "out.dat"},
      // changes
      {"customer gone", {{"old.csv", kup}, {"new.csv", C + "2,Drugi,,,0,0,0\n"}},
       "customers old.csv KupacPc.dat && $T changes KupacPc.dat new.csv KupacPc.upd", 1,
       "new.csv: the customer 1 (Prvi, record 1 of KupacPc.dat) is gone; a change file cannot remove a customer: "
       "publish a base archive instead",
       "KupacPc.upd"},
      {"article gone", {{"old.csv", rob}, {"new.csv", G + "A1,Prvi,kom,1,0,1,1\n"}},
       "goods old.csv RobaPc.dat && $T changes RobaPc.dat new.csv RobaPc.upd", 1,
       "new.csv: the article 'čaj' (Čaj, record 2 of RobaPc.dat) is gone; a change file cannot remove an article",
       "RobaPc.upd"},
      {"old file of the other table", {{"old.csv", rob}, {"new.csv", kup}},
       "goods old.csv x.dat && $T changes x.dat new.csv x.upd --kind customers", 1,
       "x.dat: records of 72 bytes, 121 expected", "x.upd"},
      {"old file missing", {{"new.csv", kup}}, "changes KupacPc.dat new.csv KupacPc.upd", 1,
       "KupacPc.dat: no such file", "KupacPc.upd"},
      {"old file not a record file", {{"KupacPc.dat", "abc"}, {"new.csv", kup}},
       "changes KupacPc.dat new.csv KupacPc.upd", 1, "KupacPc.dat: not a record file", "KupacPc.upd"},
      {"old file with a header extension",
       {{"KupacPc.dat", std::string("\0\0\0\0\x79\0\0\0\x04\0\0\0\0\0\0\0", 16)}, {"new.csv", kup}},
       "changes KupacPc.dat new.csv KupacPc.upd", 1,
       "KupacPc.dat: a header extension of 4 bytes; the data and change files have none", "KupacPc.upd"},
      {"new list refused", {{"old.csv", kup}, {"new.csv", C + "1,Prvi,,,0,0,0\n2,Drugi,,,x,0,0\n"}},
       "customers old.csv KupacPc.dat && $T changes KupacPc.dat new.csv KupacPc.upd", 1,
       "new.csv:3:11: saldo: 'x' is not a number", "KupacPc.upd"},
      {"kind unknown", {{"old.csv", kup}, {"new.csv", kup}}, "customers old.csv a.dat && $T changes a.dat new.csv b.upd",
       2, "--kind customers|goods", "b.upd"},
      // config
      {"unknown setting", {{"t.ini", "priceEditable=1\nnoSuch=1\n"}}, "config t.ini Trelan.cfg", 1,
       "t.ini:2:1: unknown setting 'noSuch'", "Trelan.cfg"},
      {"switch not 0 or 1", {{"t.ini", "priceEditable=2\n"}}, "config t.ini Trelan.cfg", 1,
       "t.ini:1:15: priceEditable: 2 is not 0 or 1", "Trelan.cfg"},
      {"bit set the device does not know", {{"t.ini", "orderFileLines=128\n"}}, "config t.ini Trelan.cfg", 1,
       "t.ini:1:16: orderFileLines: 128 is not a bit set 0..127", "Trelan.cfg"},
      {"setting not a number", {{"t.ini", "# comment\nbalanceRows = sve\n"}}, "config t.ini Trelan.cfg", 1,
       "t.ini:2:15: balanceRows: 'sve' is not a whole number", "Trelan.cfg"},
      {"line without =", {{"t.ini", "priceEditable\n"}}, "config t.ini Trelan.cfg", 1,
       "t.ini:1:1: expected NAME=VALUE", "Trelan.cfg"},
      {"setting given twice", {{"t.ini", "termEditable=1\ntermEditable=0\n"}}, "config t.ini Trelan.cfg", 1,
       "t.ini:2:1: termEditable is set on line 1 already", "Trelan.cfg"},
      {"delivery option outside windows-1250", {{"t.ini", "deliveryOptions=Pošta;Доставка\n"}},
       "config t.ini Trelan.cfg", 1, "t.ini:1:23: deliveryOptions: the character 'Д' (U+0414) is not in windows-1250",
       "Trelan.cfg"},
      {"delivery options beyond 255", {{"t.ini", "deliveryOptions=" + std::string(256, 'a') + "\n"}},
       "config t.ini Trelan.cfg", 1, "deliveryOptions: '" + std::string(256, 'a') + "' has 256 characters, at most 255",
       "Trelan.cfg"},
      {"ten delivery options with the D: line", {{"t.ini", "orderFileLines=16\ndeliveryOptions=1;2;3;4;5;6;7;8;9;10\n"}},
       "config t.ini Trelan.cfg", 1, "t.ini:2:17: deliveryOptions: 10 options, but the order file's D: line",
       "Trelan.cfg"},
      // pack
      {"base archive without goods", {{"c.csv", kup}},
       "customers c.csv KupacPc.dat && $T pack --series 1 --update 0 KupacPc.dat .", 1,
       "ppc01000.zip: a base archive (update 000) needs both KupacPc.dat and RobaPc.dat; RobaPc.dat is missing",
       "ppc01000.zip"},
      {"update archive with a data file", {{"c.csv", kup}},
       "customers c.csv KupacPc.dat && $T pack --series 1 --update 2 KupacPc.dat .", 1,
       "KupacPc.dat: an update archive cannot carry the data file KupacPc.dat", "ppc01002.zip"},
      {"base archive with a change file", {{"c.csv", kup}, {"g.csv", rob}},
       "customers c.csv KupacPc.dat && $T goods g.csv RobaPc.dat && $T changes KupacPc.dat c.csv KupacPc.upd && "
       "$T pack --series 3 --update 0 KupacPc.dat RobaPc.dat KupacPc.upd .",
       1, "KupacPc.upd: a base archive cannot carry the change file KupacPc.upd", "ppc03000.zip"},
      {"data file of the wrong table", {{"c.csv", kup}, {"g.csv", rob}},
       "customers c.csv KupacPc.dat && $T goods g.csv RobaPc.dat && mv KupacPc.dat x && mv RobaPc.dat KupacPc.dat && "
       "mv x RobaPc.dat && $T pack --series 1 --update 0 KupacPc.dat RobaPc.dat .",
       1, "KupacPc.dat: records of 72 bytes, 121 expected", "ppc01000.zip"},
      {"data file in the wrong case", {{"c.csv", kup}, {"g.csv", rob}},
       "customers c.csv kupacpc.dat && $T goods g.csv RobaPc.dat && $T pack --series 1 --update 0 kupacpc.dat "
       "RobaPc.dat .",
       1, "kupacpc.dat: the device looks for KupacPc.dat in exactly that case", "ppc01000.zip"},
      {"Trelan.cfg of the wrong size", {{"Trelan.cfg", "short"}}, "pack --series 1 --update 1 Trelan.cfg .", 1,
       "Trelan.cfg: Trelan.cfg must be exactly 1184 bytes", "ppc01001.zip"},
      {"series 0", {{"a.txt", "x"}}, "pack --series 0 --update 1 a.txt .", 2, "pack: the series is a number 1..99",
       "ppc00001.zip"},
      {"update 1000", {{"a.txt", "x"}}, "pack --series 1 --update 1000 a.txt .", 2,
       "pack: the update number is a number 0..999", ""},
      // orders
      {"item line of the wrong width", {{"00700042.txt", "          A1         12.000\r\n"}},
       "orders 00700042.txt --lines 0", 1,
       "00700042.txt:1:1: an item line is 31 bytes with CR LF (without prices), this one is 29", ""},
      {"prices expected", {{"00700042.txt", "            A1         12.000\r\n"}}, "orders 00700042.txt --lines 0 --prices",
       1, "00700042.txt:1:1: an item line is 46 bytes with CR LF (with prices), this one is 31", ""},
      {"header line missing", {{"00700042.txt", "S:    1043\r\n\r\n            A1         12.000\r\n"}},
       "orders 00700042.txt --lines 5", 1, "00700042.txt:1:1: the O: line was expected, found 'S:    1043'", ""},
      {"numeric header line too wide", {{"00700042.txt", "O:12345\r\n\r\n            A1         12.000\r\n"}},
       "orders 00700042.txt --lines 1", 1,
       "00700042.txt:1:3: the O: line holds a number in 4 characters, found '12345'", ""},
      {"quantity without three decimals", {{"00700042.txt", "            A1          12.00\r\n"}},
       "orders 00700042.txt --lines 0", 1,
       "00700042.txt:1:15: the quantity is a number with 3 decimals in 15 characters, found '          12.00'", ""},
      {"no empty line after the header", {{"00700042.txt", "O:   7\r\n            A1         12.000\r\n"}},
       "orders 00700042.txt --lines 1", 1, "00700042.txt:2:1: the empty line after the header lines was expected", ""},
      // The remark is one line: what follows it is the empty line, and
      // every line after that an item.
      {"remark continued on a second line",
       {{"00700042.txt", "K:Hitno\r\nzvati Cedu\r\n\r\n            A1         12.000\r\n"}},
       "orders 00700042.txt --lines 64", 1,
       "00700042.txt:2:1: the empty line after the header lines was expected, found 'zvati Cedu'", ""},
      {"empty line after the items with a remark",
       {{"00700042.txt", "K:Hitno\r\n\r\n            A1         12.000\r\n\r\n"}},
       "orders 00700042.txt --lines 64", 1,
       "00700042.txt:4:1: an item line is 31 bytes with CR LF (without prices), this one is 2", ""},
      {"line feed without carriage return", {{"00700042.txt", "            A1         12.000\n"}},
       "orders 00700042.txt --lines 0", 1, "00700042.txt:1:1: the last line does not end in CR LF", ""},
      {"not an order file name", {{"order.txt", "            A1         12.000\r\n"}}, "orders order.txt --lines 0",
       1, "order.txt: not an order file name (eight digits and .txt)", ""},
      {"lines flag out of range", {{"00700042.txt", ""}}, "orders 00700042.txt --lines 128", 2,
       "orders: --lines is the orderFileLines bit set 0..127", ""},
  };
  // Every case gets its own folder, so a file left by one cannot make the next pass or fail.
  for (const Refusal& c : cases) {
    ScratchFolder dir(false);
    // These are the inputs; files that come from the tool itself, such as KupacPc.dat in the
    // changes cases, are made by the first commands of the chain.
    for (const auto& [name, bytes] : c.files) WriteFileBytes(dir.File(name), bytes);
    // An output that exists already must stay as it was.
    if (!c.output.empty()) WriteFileBytes(dir.File(c.output), "before");
    std::string args = c.args;
    const std::string tool = std::string(TRELAN_BINARY_DIR) + "/trelan-data";
    // Replaces every $T, not just the first, since a chain can call the tool four times. The loop
    // ends because the inserted path contains no $T; a build folder with that text in its name
    // would keep it going for ever.
    for (size_t at; (at = args.find("$T")) != std::string::npos;) args.replace(at, 2, tool);
    // Tool puts the program before the first command, which is why args never starts with $T. The
    // chain stops at the first failure, so a broken preparation step shows up as a message that is
    // not found.
    Ran r = Tool(dir, args);
    EXPECT_EQ(r.rc, c.rc) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\nexpected: " << c.message << "\ngot: " << r.err;
    // rfind with position 0 tests whether args starts with "orders". Only that command delivers
    // its result on standard output, so only there must nothing have been printed.
    if (c.args.rfind("orders", 0) == 0) {
      EXPECT_EQ(r.out, "") << c.what;
    }
    // The file held "before" when the tool started, so this proves both that it was not replaced
    // and that it was not removed or emptied. The .part check covers a result that was begun and
    // then given up.
    if (!c.output.empty()) {
      EXPECT_EQ(ReadFileBytes(dir.File(c.output)), "before") << c.what;
      EXPECT_FALSE(FileExists(dir.File(c.output + ".part"))) << c.what;
    }
  }
}

// The good file comes first on purpose: a tool that printed each file as it read it would already
// have written its row before meeting the bad one.
TEST(DataTool, OneRefusedOrderFilePrintsNothingForTheOthers) {
  ScratchFolder dir(false);
  WriteFileBytes(dir.File("00700001.txt"), "            A1         12.000\r\n");
  // One character short: 14 for the code, 14 for the quantity and CR LF make 30 bytes instead of
  // 31. The fault is therefore one of width and is reported at column 1.
  WriteFileBytes(dir.File("00700002.txt"), "            A1         12.00\r\n");
  Ran r = Tool(dir, "orders 00700001.txt 00700002.txt --lines 0");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("00700002.txt:1:1:"), std::string::npos) << r.err;
}

// A file name is one order: the device's resend of an order whose first
// send was cut off after the server took it comes under the same name. The
// tool says so, and the later file replaces the earlier one.
TEST(DataTool, OrdersSaysWhenItReadsAFileNameTwiceAndTheLaterReplacesIt) {
  ScratchFolder dir(false);
  // Two files of the same name can exist only in two folders, and the name without its folder is
  // what identifies the order.
  for (const char* sub : {"a", "b"}) std::filesystem::create_directories(dir.File(sub));
  WriteFileBytes(dir.File("a/00700042.txt"), "            A1         12.000\r\n");
  WriteFileBytes(dir.File("a/00700043.txt"), "            C3          1.000\r\n");
  // It repeats item A1 and adds B2. If the two files were added together A1 would come out twice;
  // if the earlier one won, B2 would be missing.
  WriteFileBytes(dir.File("b/00700042.txt"), "            A1         12.000\r\n            B2          2.000\r\n");
  Ran r = Tool(dir, "orders a/00700042.txt a/00700043.txt b/00700042.txt --lines 0");
  EXPECT_EQ(r.rc, 0) << r.err;
  // The name splits into three digits of operator and five of order number: 00700042 is operator
  // 7, order 42. The file column is the same name without its leading zeros. The rows of 42 stand
  // before those of 43 although the file that supplied them was named last.
  EXPECT_EQ(r.out, "file,operator,order,code,qty\n"
                   "700042,7,42,A1,12.000\n"
                   "700042,7,42,B2,2.000\n"
                   "700043,7,43,C3,1.000\n");
  // A replaced file is only a notice: rc stays 0 and the rows are printed. The whole error text is
  // compared, so any further message would fail the test.
  EXPECT_EQ(r.err, "trelan-data: orders: 00700042.txt is read twice (a/00700042.txt, then b/00700042.txt): a file "
                   "name is one order, the later file replaces the earlier\n");
  // Files of distinct names say nothing.
  r = Tool(dir, "orders a/00700042.txt a/00700043.txt --lines 0");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "");
}

// The change file applied by the device gives exactly the table that the new
// list makes as a base data file.
TEST(DataTool, ChangesTurnTheDeviceTableIntoTheNewList) {
  ScratchFolder dir(false);
  WriteFileBytes(dir.File("old.csv"), std::string(kCustomersHeader) +
                                          "10,Prvi,,,1,1,0\n20,Drugi,,,2,2,0\n30,Treći,,,3,3,0\n40,Četvrti,,,4,4,0\n");
  // 20 changes its balance, 40 its name; 10 and 30 stay; 50 and 60 are new;
  // the rows come in another order than the records.
  WriteFileBytes(dir.File("new.csv"), std::string(kCustomersHeader) +
                                          "60,Šesti,,,6,6,0\n40,Četvrti Žarko,,,4,4,0\n30,Treći,,,3,3,0\n"
                                          "20,Drugi,,,2.5,2,0\n50,Peti,,,5,5,0\n10,Prvi,,,1,1,0\n");
  // Gives the records the numbers 1 to 4 for the codes 10, 20, 30 and 40. The change file refers
  // to these numbers, not to codes.
  ASSERT_EQ(Tool(dir, "customers old.csv KupacPc.dat").rc, 0);
  Ran r = Tool(dir, "changes KupacPc.dat new.csv KupacPc.upd");
  ASSERT_EQ(r.rc, 0) << r.err;
  auto upd = test::ReadRecordFile<KupacUpdRec>(dir.File("KupacPc.upd"));
  // Six rows in the new list but four changes: 10 and 30 are equal in every field and are left
  // out.
  ASSERT_EQ(upd.size(), 4u);
  // Changed records come first in order of their record number, so 20 (record 2) stands before 40
  // (record 4) although the new list has them the other way round.
  EXPECT_EQ(upd[0].recNo, 2);
  EXPECT_EQ(upd[0].rec.saldo, 2.5);
  EXPECT_EQ(upd[1].recNo, 4);
  EXPECT_EQ(Utf8(upd[1].rec.name, 31), "Četvrti Žarko");
  // New customers are numbered on from the last old record, in the order of the new list: 60 comes
  // before 50 there, so it becomes record 5 and 50 becomes record 6.
  EXPECT_EQ(upd[2].recNo, 5);
  EXPECT_EQ(upd[2].rec.code, 60);
  EXPECT_EQ(upd[3].recNo, 6);
  EXPECT_EQ(upd[3].rec.code, 50);

  ASSERT_TRUE(MakeFolders(Utf8ToWide(dir.File("dev"))));
  std::rename(dir.File("KupacPc.dat").c_str(), dir.File("dev/KupacPc.dat").c_str());
  std::rename(dir.File("KupacPc.upd").c_str(), dir.File("dev/KupacPc.upd").c_str());
  // The order of the two calls matters: the numbers in the change file mean records of exactly
  // this base table, so the base has to be in place first.
  ASSERT_EQ(Cli(dir, "apply customers full").rc, 0);
  ASSERT_EQ(Cli(dir, "apply customers changes").rc, 0);
  // Makes the same list into a base table by the direct way, as the measure for what the device
  // arrived at through the changes.
  ASSERT_EQ(Tool(dir, "customers new.csv expected.dat").rc, 0);
  // The same records as the new list, record by record (by code: the new
  // ones were appended in file order).
  auto image = [](const KupacRec& k) {
    // Encodes the record back into its stored bytes, so that two records are compared in all
    // fields at once. The buffer must be kSize long, the length of one encoded record.
    std::string b(KupacRec::kSize, '\0');
    k.Encode(reinterpret_cast<unsigned char*>(b.data()));
    return b;
  };
  // Keyed by code because the two tables differ in order: the device has 10, 20, 30, 40, 60, 50
  // and the direct table has 60, 40, 30, 20, 50, 10. No record is lost in the maps, since the tool
  // refuses a list with a repeated customer code.
  std::map<int32_t, std::string> device, expected, got;
  for (const KupacRec& k : test::ReadRecordFile<KupacRec>(dir.File("dev/KupacPc.dat"))) device[k.code] = image(k);
  for (const KupacRec& k : test::ReadRecordFile<KupacRec>(dir.File("expected.dat"))) expected[k.code] = image(k);
  // Equal maps mean the same set of codes as well as the same bytes, so a missing or an extra
  // customer fails here too.
  EXPECT_EQ(device, expected);
  // Asks for each code by a separate call, so old, changed and appended records alike must be
  // found after the update.
  for (int32_t code : {10, 20, 30, 40, 50, 60}) got[code] = Cli(dir, "customers get " + std::to_string(code)).out;
  // The empty text2 and text3 still have their lines, hence the two blank ones between the name
  // and the amounts.
  EXPECT_EQ(got[40], "Četvrti Žarko\n\n\n          4.00\n          4.00\n          0.00\n");
  EXPECT_EQ(got[50], "Peti\n\n\n          5.00\n          5.00\n          0.00\n");
  // Žarko was added to the name by the change file, so a hit shows that the search sees updated
  // text. It also has to match capitals with small letters.
  EXPECT_EQ(Cli(dir, "customers search 'ŽARKO'").out, "40\tČetvrti Žarko\t\t\n");

  // Unchanged lists make an empty change file.
  ASSERT_EQ(Tool(dir, "changes expected.dat new.csv same.upd --kind customers").rc, 0);
  // The file must exist and be readable with no records in it. The call above needs --kind because
  // expected.dat does not say which table it is, whereas KupacPc.dat and RobaPc.dat do by their
  // names.
  EXPECT_EQ(test::ReadRecordFile<KupacUpdRec>(dir.File("same.upd")).size(), 0u);
}

// The counterpart of the refusal of codes that differ only in case: across two lists such codes
// mean the same article, so it is changed in place and neither reported as gone nor appended.
TEST(DataTool, GoodsChangesTreatACaseChangeAsTheSameArticle) {
  ScratchFolder dir(false);
  WriteFileBytes(dir.File("old.csv"), std::string(kGoodsHeader) + "šk-1,Šećer,kg,1,0,10,1\nB2,Brašno,kg,1,0,20,1\n");
  WriteFileBytes(dir.File("new.csv"), std::string(kGoodsHeader) +
                                          "B2,Brašno,kg,1,0,20,1\nŠK-1,Šećer,kg,1,0,12,1\nC3,Čaj,kom,20,15,30,5\n");
  ASSERT_EQ(Tool(dir, "goods old.csv RobaPc.dat").rc, 0);
  ASSERT_EQ(Tool(dir, "changes RobaPc.dat new.csv RobaPc.upd").rc, 0);
  auto upd = test::ReadRecordFile<RobaUpdRec>(dir.File("RobaPc.upd"));
  // B2 has moved to the first row but is otherwise the same, so it causes no change. What remains
  // is article 1 with a new price and the new C3.
  ASSERT_EQ(upd.size(), 2u);
  EXPECT_EQ(upd[0].recNo, 1);
  // The change carries the new spelling of the code, so the record's text follows the new list
  // even though the match ignored case.
  EXPECT_EQ(Utf8(upd[0].rec.code, 15), "ŠK-1");
  // The old table has two records, so the first new article is number 3.
  EXPECT_EQ(upd[1].recNo, 3);

  ASSERT_TRUE(MakeFolders(Utf8ToWide(dir.File("dev"))));
  std::rename(dir.File("RobaPc.dat").c_str(), dir.File("dev/RobaPc.dat").c_str());
  std::rename(dir.File("RobaPc.upd").c_str(), dir.File("dev/RobaPc.upd").c_str());
  ASSERT_EQ(Cli(dir, "apply goods full").rc, 0);
  ASSERT_EQ(Cli(dir, "apply goods changes").rc, 0);
  // Price 12.00 comes from the change, and the lower case code still finds the record that is now
  // stored as ŠK-1. The next lookup does the same for an appended one.
  EXPECT_EQ(Cli(dir, "goods get šk-1").out, "Šećer\nMera: kg; Pak:    1.000; Rok:   0\nZaliha:       1.000\n     12.00\n");
  EXPECT_EQ(Cli(dir, "goods get c3").out, "Čaj\nMera: kom; Pak:   20.000; Rok:  15\nZaliha:       5.000\n     30.00\n");
}

// The text has what an editor on Windows may leave: a byte order mark, CR LF line ends, a comment
// and blanks around the equals sign. None of it may end up in a name or a value.
TEST(DataTool, ConfigBecomesTheCentralSettings) {
  ScratchFolder dir(false);
  WriteFileBytes(dir.File("t.ini"),
                 "\xEF\xBB\xBF# Podešavanja\r\n"
                 "allowUnknownGoods=1\r\n"
                 "priceEditable = 1\r\n"
                 "balanceRows=5\r\n"
                 "deliveryOptions=Lično;Dostava kamionom;Pošta\r\n"
                 "orderFileLines=127\r\n"
                 "orderLinePrices=1\r\n");
  Ran r = Tool(dir, "config t.ini Trelan.cfg");
  ASSERT_EQ(r.rc, 0) << r.err;
  // The size is fixed whatever the text says; pack refuses a Trelan.cfg of any other length.
  EXPECT_EQ(test::FileSize(dir.File("Trelan.cfg")), TrelanCfgRec::kSize);

  ASSERT_TRUE(MakeFolders(Utf8ToWide(dir.File("dev"))));
  std::rename(dir.File("Trelan.cfg").c_str(), dir.File("dev/Trelan.cfg").c_str());
  r = Cli(dir, "config");
  // Each expected text ends with its line feed, so balanceRows=5 would not match a value of 50.
  // termEditable is not in t.ini and must come out as 0, which shows what a setting that is left
  // out becomes.
  for (const char* line : {"allowUnknownGoods=1\n", "priceEditable=1\n", "balanceRows=5\n", "termEditable=0\n",
                           "deliveryOptions=Lično;Dostava kamionom;Pošta\n", "orderFileLines=127\n",
                           "orderLinePrices=1\n", "deliveryList=Lično;Dostava kamionom;Pošta\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

TEST(DataTool, PackPutsTheFilesAtTheArchiveRoot) {
  ScratchFolder dir(false);
  WriteFileBytes(dir.File("c.csv"), std::string(kCustomersHeader) + "1,Prvi,,,0,0,0\n");
  WriteFileBytes(dir.File("g.csv"), std::string(kGoodsHeader) + "A1,Prvi,kom,1,0,1,1\n");
  WriteFileBytes(dir.File("t.ini"), "priceEditable=1\n");
  ASSERT_EQ(Tool(dir, "customers c.csv KupacPc.dat").rc, 0);
  ASSERT_EQ(Tool(dir, "goods g.csv RobaPc.dat").rc, 0);
  ASSERT_EQ(Tool(dir, "config t.ini Trelan.cfg").rc, 0);
  ASSERT_TRUE(MakeFolders(Utf8ToWide(dir.File("sub"))));
  // Puts one input into a subfolder, to see that the path given on the command line does not
  // become part of the entry's name.
  std::rename(dir.File("RobaPc.dat").c_str(), dir.File("sub/RobaPc.dat").c_str());
  ASSERT_TRUE(MakeFolders(Utf8ToWide(dir.File("out"))));
  // The last argument is the folder for the archive, the ones before it are its contents. The
  // update may be written as 000 and means 0, which makes this a base archive that needs both
  // tables.
  Ran r = Tool(dir, "pack --series 7 --update 000 KupacPc.dat sub/RobaPc.dat Trelan.cfg out");
  ASSERT_EQ(r.rc, 0) << r.err;
  // The archive's name is ppc, two digits of series and three of update: 7 and 0 give
  // ppc07000.zip. The path is all that goes to standard output, so a script can take it from
  // there.
  EXPECT_EQ(r.out, "out/ppc07000.zip\n");
  auto entries = ZipEntries(dir.File("out/ppc07000.zip"));
  // The count has to be checked before the lookups below, because operator[] on a map adds an
  // empty entry for a name that is not there.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries["KupacPc.dat"], ReadFileBytes(dir.File("KupacPc.dat")));
  EXPECT_EQ(entries["RobaPc.dat"], ReadFileBytes(dir.File("sub/RobaPc.dat")));
  EXPECT_EQ(entries["Trelan.cfg"], ReadFileBytes(dir.File("Trelan.cfg")));

  // An update archive may carry just other files.
  r = Tool(dir, "pack --series 99 --update 12 Trelan.cfg out");
  ASSERT_EQ(r.rc, 0) << r.err;
  // Series 99 is the highest allowed and fills both digits, and 12 is padded to 012. One entry is
  // enough for an update.
  EXPECT_EQ(ZipEntries(dir.File("out/ppc99012.zip")).size(), 1u);
}

// Two orders show the widest form of the output and its edges: a remark with a comma, quotes and a
// lone CR, a negative quantity, a code without padding, and an order whose remark is empty.
TEST(DataTool, OrdersReadsEveryHeaderLineAndARemarkWithACarriageReturn) {
  ScratchFolder dir(false);
  // As the device writes it with all seven header lines and prices; the
  // remark's line break became CR and a blank, so the remark keeps its line.
  WriteFileBytes(dir.File("01200345.txt"), test::Ansi("O:  12\r\nI:Đura Šoć\r\nS:    1043\r\nR:  15\r\nD:2\r\n"
                                                      "N:Dostava kamionom\r\nK:Hitno, \"pre podne\"\r zvati Čedu\r\n\r\n"
                                                      "          ŠK-1         12.000         145.50\r\n"
                                                      "12345678901234         -1.500           0.00\r\n"));
  WriteFileBytes(dir.File("01200346.txt"), test::Ansi("O:  12\r\nI:Đura Šoć\r\nS:      77\r\nR:   0\r\nD:1\r\n"
                                                      "N:Lično\r\nK:\r\n\r\n"
                                                      "            A1          1.000          10.00\r\n"));
  // 127 is all seven bits. The header lines O, I, S, R, D, N and K have the values 1, 2, 4, 8, 16,
  // 32 and 64 in that order. The flags must match how the files were written, since the lines are
  // checked and not guessed.
  Ran r = Tool(dir, "orders 01200345.txt 01200346.txt --lines 127 --prices");
  ASSERT_EQ(r.rc, 0) << r.err;
  // Header values are repeated on every item row, so each row stands on its own. The remark needs
  // quotes in CSV and has its own quotes doubled. Its lone CR is kept, because only CR LF ends a
  // line in the order file.
  EXPECT_EQ(r.out,
            "file,operator,order,oprCode,oprName,customer,term,delivery,deliveryName,remark,code,qty,price\n"
            "1200345,12,345,12,Đura Šoć,1043,15,2,Dostava kamionom,\"Hitno, \"\"pre podne\"\"\r zvati Čedu\","
            "ŠK-1,12.000,145.50\n"
            "1200345,12,345,12,Đura Šoć,1043,15,2,Dostava kamionom,\"Hitno, \"\"pre podne\"\"\r zvati Čedu\","
            "12345678901234,-1.500,0.00\n"
            "1200346,12,346,12,Đura Šoć,77,0,1,Lično,,A1,1.000,10.00\n");

  // The example order of the file format: O S R D lines (29) and prices.
  WriteFileBytes(dir.File("00000001.txt"), "O:  12\r\nS:    1043\r\nR:  15\r\nD:2\r\n\r\n"
                                           "         10025         12.000         145.50\r\n");
  // 29 is 1 + 4 + 8 + 16. The columns of the lines that are left out (oprName, deliveryName and
  // remark) vanish from the header too, so the number of columns depends on the flags.
  r = Tool(dir, "orders 00000001.txt --lines 29 --prices");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "file,operator,order,oprCode,customer,term,delivery,code,qty,price\n"
                   "1,0,1,12,1043,15,2,10025,12.000,145.50\n");
}

// A device folder "dev" in dir that talks to the server: operator 7, data
// from the folder "data", orders into "orders".
void SetUpDevice(const ScratchFolder& dir, const test::FtpServer& server) {
  // The server must be running already, as its port goes into the settings. Operator 7 and next
  // order 42 decide the file name 00700042.txt that the sending tests look for. The password goes
  // in through standard input and so does not appear among the arguments.
  Ran r = Cli(dir,
              "config set oprCode=7 oprName='Đura Šoć' nextOrderNo=42 ftpAddress=127.0.0.1 ftpPort=" +
                  std::to_string(server.port()) + " ftpUser=" + server.userUtf8() +
                  " ftpDataFolder=data ftpOrderFolder=orders --password-stdin",
              server.passwordUtf8());
  // An ASSERT in a helper leaves only the helper, which is why it returns void; the calling test
  // carries on with its next line.
  ASSERT_EQ(r.rc, 0) << r.err;
}

// pack + the device's download: the base archive and its update give the
// tables of the updated lists and the settings of Trelan.cfg.
TEST(DataTool, PackedArchivesAreWhatTheDeviceDownloads) {
  // Missing gives a reason as text, and an empty text means the server can be started. Without it
  // the test is skipped rather than failed.
  if (std::string why = test::FtpServer::Missing(test::FtpServer::Kind::pyftpdlib); !why.empty()) GTEST_SKIP() << why;
  test::FtpServer server;
  std::string why;
  ASSERT_TRUE(server.Start(test::FtpServer::Kind::pyftpdlib, &why)) << why;
  ScratchFolder dir(false);
  // Makes the lists, tables and both archives in the folder office. The small counts matter
  // because every article is looked up by its own process below.
  ASSERT_EQ(Tool(dir, "demo office --customers 30 --goods 50").rc, 0);
  server.AddFolder("data");
  for (const char* name : {"ppc01000.zip", "ppc01001.zip"})
    server.AddFile(std::string("data/") + name, ReadFileBytes(dir.File(std::string("office/") + name)));
  server.AddFolder("orders");
  // Comes after Start, which gives the port, and before the download, which needs the settings.
  SetUpDevice(dir, server);

  // A single call has to fetch the base and then the update.
  Ran r = Cli(dir, "download");
  ASSERT_EQ(r.rc, 0) << r.err;
  // The device's messages arrive on the error stream even when all went well, so r.err is searched
  // here although rc is 0.
  EXPECT_NE(r.err.find("Preuzimanje podataka je uspešno završeno."), std::string::npos) << r.err;
  // Updates 000 and 001 have been taken, so the next one wanted is 2. A device that had stopped
  // after the base would not say so.
  EXPECT_NE(Cli(dir, "config").out.find("updNext=2\n"), std::string::npos);
  EXPECT_NE(Cli(dir, "config").out.find("orderFileLines=127\n"), std::string::npos);

  // Every record of the updated lists, as the device's tables show it.
  ASSERT_EQ(Tool(dir, "customers office/customers-001.csv want-k.dat").rc, 0);
  ASSERT_EQ(Tool(dir, "goods office/goods-001.csv want-r.dat").rc, 0);
  // These tables come straight from the updated lists and have not passed through an archive or a
  // change file, so they are an independent measure.
  auto kupci = test::ReadRecordFile<KupacRec>(dir.File("want-k.dat"));
  auto roba = test::ReadRecordFile<RobaRec>(dir.File("want-r.dat"));
  // Equal counts rule out extra records on the device; the lookups below could only notice missing
  // or wrong ones.
  EXPECT_EQ(test::ReadRecordFile<KupacRec>(dir.File("dev/KupacPc.dat")).size(), kupci.size());
  EXPECT_EQ(test::ReadRecordFile<RobaRec>(dir.File("dev/RobaPc.dat")).size(), roba.size());
  for (const RobaRec& g : roba) {
    std::string code = Utf8(g.code, 15);
    std::string shown = Cli(dir, "goods get '" + code + "'").out;
    // A price of 0 is shown as seven dashes, any other 10 wide with two decimals, so 89.9 would be
    // five blanks and 89.90.
    std::string price = g.cena == 0 ? "-------" : Format("%10.2f", g.cena);
    EXPECT_EQ(shown.substr(0, shown.find('\n')), Utf8(g.name, 31)) << code;
    // Searched with a line feed on both sides, so the price must be a whole line and cannot be
    // found inside another number.
    EXPECT_NE(shown.find("\n" + price + "\n"), std::string::npos) << code << ": " << shown;
  }
  const KupacRec& last = kupci.back();  // appended by the update
  r = Cli(dir, "customers get " + std::to_string(last.code));
  // Rebuilds the complete answer from the record, in the layout used by customers get: three
  // texts, then three amounts 14 wide.
  EXPECT_EQ(r.out, Utf8(last.name, 31) + "\n" + Utf8(last.text2, 31) + "\n" + Utf8(last.text3, 31) + "\n" +
                       Format("%14.2f\n%14.2f\n%14.2f\n", last.saldo, last.uValuti, last.vanValute));
}

// An order sent by the device reads back through orders with its values.
TEST(DataTool, AnOrderSentByTheDeviceReadsBack) {
  if (std::string why = test::FtpServer::Missing(test::FtpServer::Kind::pyftpdlib); !why.empty()) GTEST_SKIP() << why;
  test::FtpServer server;
  std::string why;
  ASSERT_TRUE(server.Start(test::FtpServer::Kind::pyftpdlib, &why)) << why;
  ScratchFolder dir(false);
  // The lists are as small as the order needs: one customer and two articles, one of which will be
  // ordered at its list price and one at a price of its own.
  WriteFileBytes(dir.File("c.csv"), std::string(kCustomersHeader) + "1043,Žitko,,,0,0,0\n");
  WriteFileBytes(dir.File("g.csv"), std::string(kGoodsHeader) + "ŠK-1,Šećer,kg,1,0,145.5,10\n"
                                                                "12345678901234,Čaj,kom,1,0,99.99,10\n");
  WriteFileBytes(dir.File("t.ini"), "priceEditable=1\ndeliveryOptions=Lično;Dostava kamionom\n"
                                    "orderFileLines=127\norderLinePrices=1\n");
  ASSERT_EQ(Tool(dir, "customers c.csv KupacPc.dat").rc, 0);
  ASSERT_EQ(Tool(dir, "goods g.csv RobaPc.dat").rc, 0);
  ASSERT_EQ(Tool(dir, "config t.ini Trelan.cfg").rc, 0);
  // A base archive may carry the settings along with the tables. The device thus learns the
  // delivery options and the order file's layout by downloading, not from SetUpDevice.
  ASSERT_EQ(Tool(dir, "pack --series 1 --update 0 KupacPc.dat RobaPc.dat Trelan.cfg .").rc, 0);
  server.AddFolder("data");
  server.AddFile("data/ppc01000.zip", ReadFileBytes(dir.File("ppc01000.zip")));
  server.AddFolder("orders");
  SetUpDevice(dir, server);
  ASSERT_EQ(Cli(dir, "download").rc, 0);

  // --delivery counts from 0 while the D: line counts from 1, so 1 here is Dostava kamionom and
  // comes back as 2. A --line is code:quantity with an optional price: šk-1 takes 145.50 from the
  // list, the other one replaces its 99.99 with 80.25.
  Ran r = Cli(dir, "order new --customer 1043 --term 15 --delivery 1 --remark 'Hitno, \"pre podne\"' "
                   "--line šk-1:12 --line 12345678901234:1.5:80.25");
  ASSERT_EQ(r.rc, 0) << r.err;
  // The first line printed by order new identifies the order for the send command, so only that
  // line is passed on.
  std::string index = r.out.substr(0, r.out.find('\n'));
  r = Cli(dir, "send " + index);
  ASSERT_EQ(r.rc, 0) << r.err;
  // Operator 7 in three digits and order 42 in five give 00700042.
  ASSERT_TRUE(server.Exists("orders/00700042.txt"));
  // The name is kept, because orders takes operator and order number from it and refuses a file
  // that is not called eight digits and .txt.
  WriteFileBytes(dir.File("00700042.txt"), server.ReadFile("orders/00700042.txt"));

  r = Tool(dir, "orders 00700042.txt --lines 127 --prices");
  ASSERT_EQ(r.rc, 0) << r.err;
  // The code comes back as it was typed, šk-1, and not in the spelling of the goods list, ŠK-1. An
  // office program that matches articles by code has to ignore case.
  EXPECT_EQ(r.out,
            "file,operator,order,oprCode,oprName,customer,term,delivery,deliveryName,remark,code,qty,price\n"
            "700042,7,42,7,Đura Šoć,1043,15,2,Dostava kamionom,\"Hitno, \"\"pre podne\"\"\",šk-1,12.000,145.50\n"
            "700042,7,42,7,Đura Šoć,1043,15,2,Dostava kamionom,\"Hitno, \"\"pre podne\"\"\",12345678901234,1.500,80.25\n");
}

// A control character typed into a remark or an operator name reaches the
// order file as a blank: a carriage return there would give a reader that
// splits lines at CR an item line the operator never entered.
TEST(DataTool, NoControlCharacterOfAnOrderReachesTheOfficeAsALine) {
  if (std::string why = test::FtpServer::Missing(test::FtpServer::Kind::pyftpdlib); !why.empty()) GTEST_SKIP() << why;
  test::FtpServer server;
  std::string why;
  ASSERT_TRUE(server.Start(test::FtpServer::Kind::pyftpdlib, &why)) << why;
  ScratchFolder dir(false);
  WriteFileBytes(dir.File("c.csv"), std::string(kCustomersHeader) + "1043,Žitko,,,0,0,0\n");
  WriteFileBytes(dir.File("g.csv"), std::string(kGoodsHeader) + "ŠK-1,Šećer,kg,1,0,145.5,10\n");
  // Prices are switched off, so an item line is 31 bytes. The false item in the remark below is
  // built to that width.
  WriteFileBytes(dir.File("t.ini"), "deliveryOptions=Lično\norderFileLines=127\norderLinePrices=0\n");
  ASSERT_EQ(Tool(dir, "customers c.csv KupacPc.dat").rc, 0);
  ASSERT_EQ(Tool(dir, "goods g.csv RobaPc.dat").rc, 0);
  ASSERT_EQ(Tool(dir, "config t.ini Trelan.cfg").rc, 0);
  ASSERT_EQ(Tool(dir, "pack --series 1 --update 0 KupacPc.dat RobaPc.dat Trelan.cfg .").rc, 0);
  server.AddFolder("data");
  server.AddFile("data/ppc01000.zip", ReadFileBytes(dir.File("ppc01000.zip")));
  server.AddFolder("orders");
  SetUpDevice(dir, server);
  // Set again after SetUpDevice, replacing the plain name. The doubled backslashes leave the
  // escapes to the shell's printf. $(...) strips line feeds at the end but not a carriage return,
  // so the final CR does reach the program.
  ASSERT_EQ(Cli(dir, "config set \"oprName=$(printf 'Đura\\tŠoć\\r')\"").rc, 0);
  ASSERT_EQ(Cli(dir, "download").rc, 0);

  // After the first CR the remark has the exact shape of an item line: 66666 in 14 characters and
  // 500.000 in 15. The rest tries a tab, an escape, a delete and a form feed.
  Ran r = Cli(dir, "order new --customer 1043 --remark \"$(printf 'Hitno\\r         66666        500.000\\tzvati\\033x\\177y\\fz')\" "
                   "--line šk-1:12");
  ASSERT_EQ(r.rc, 0) << r.err;
  r = Cli(dir, "send " + r.out.substr(0, r.out.find('\n')));
  ASSERT_EQ(r.rc, 0) << r.err;
  ASSERT_TRUE(server.Exists("orders/00700042.txt"));
  std::string file = server.ReadFile("orders/00700042.txt");
  // The file's only control bytes are the CR LF pairs that end its lines.
  for (size_t i = 0; i < file.size(); ++i) {
    // Taken as unsigned because letters like Đ are above 0x7f in windows-1250; as a signed char
    // they would be negative and fail the test against 0x20.
    unsigned char c = static_cast<unsigned char>(file[i]);
    if (c == '\r') {
      // At the end of the file substr gives just the CR, which differs from "\r\n", so a file cut
      // off between the two bytes fails as well.
      EXPECT_EQ(file.substr(i, 2), "\r\n") << "a CR that ends no line at " << i;
    } else if (c == '\n') {
      EXPECT_EQ(file[i - 1], '\r') << "a LF that ends no line at " << i;
    } else {
      // 0x7f is the delete character sent as \177 in the remark; it lies above 0x20 and so needs
      // its own condition.
      EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "control byte " << int(c) << " at " << i;
    }
  }
  WriteFileBytes(dir.File("00700042.txt"), file);
  // No --prices here, to match orderLinePrices=0 in the settings the device downloaded.
  r = Tool(dir, "orders 00700042.txt --lines 127");
  ASSERT_EQ(r.rc, 0) << r.err;
  // Each control character becomes exactly one blank and nothing is trimmed: the name keeps a
  // blank at its end, and Hitno is followed by ten, one for the CR and nine that were typed. There
  // is one item row, so 66666 stayed part of the remark.
  EXPECT_EQ(r.out,
            "file,operator,order,oprCode,oprName,customer,term,delivery,deliveryName,remark,code,qty\n"
            "700042,7,42,7,Đura Šoć ,1043,0,1,Lično,Hitno          66666        500.000 zvati x y z,šk-1,12.000\n");
}

// Both runs get the same counts and different folders, so neither the folder name nor the moment
// of the run may influence the contents.
TEST(DataTool, DemoIsDeterministicAndCarriesEverySerbianLetter) {
  ScratchFolder dir(false);
  Ran r = Tool(dir, "demo a --customers 40 --goods 60");
  ASSERT_EQ(r.rc, 0) << r.err;
  ASSERT_EQ(Tool(dir, "demo b --customers 40 --goods 60").rc, 0);
  for (const char* f : {"customers.csv", "goods.csv", "customers-001.csv", "goods-001.csv", "KupacPc.dat",
                        "RobaPc.dat", "Trelan.cfg", "KupacPc.upd", "RobaPc.upd", "ppc01000.zip", "ppc01001.zip"}) {
    // Existence is required first, so that the comparison is between two real files. The archives
    // are compared byte for byte too, which means a packing time stored in them could already make
    // the runs differ.
    ASSERT_TRUE(FileExists(dir.File(std::string("a/") + f))) << f;
    EXPECT_EQ(ReadFileBytes(dir.File(std::string("a/") + f)), ReadFileBytes(dir.File(std::string("b/") + f))) << f;
  }
  // The two lists are searched as one text: a letter may occur in either of them.
  std::string text = ReadFileBytes(dir.File("a/customers.csv")) + ReadFileBytes(dir.File("a/goods.csv"));
  for (const char* letter : {"Č", "Ć", "Đ", "Š", "Ž", "č", "ć", "đ", "š", "ž"})
    EXPECT_NE(text.find(letter), std::string::npos) << letter;
  EXPECT_EQ(test::ReadRecordFile<KupacRec>(dir.File("a/KupacPc.dat")).size(), 40u);
  EXPECT_EQ(test::ReadRecordFile<RobaRec>(dir.File("a/RobaPc.dat")).size(), 60u);

  auto base = ZipEntries(dir.File("a/ppc01000.zip"));
  // Three entries: both tables and the settings. The update below has two, as it carries change
  // files in place of the tables.
  EXPECT_EQ(base.size(), 3u);
  EXPECT_EQ(base["RobaPc.dat"], ReadFileBytes(dir.File("a/RobaPc.dat")));
  auto update = ZipEntries(dir.File("a/ppc01001.zip"));
  EXPECT_EQ(update.size(), 2u);
  EXPECT_EQ(update["KupacPc.upd"], ReadFileBytes(dir.File("a/KupacPc.upd")));
  // The update appends newcomers after the base records.
  auto goodsUpd = test::ReadRecordFile<RobaUpdRec>(dir.File("a/RobaPc.upd"));
  // Must hold before back() is called, which is undefined on an empty vector.
  ASSERT_FALSE(goodsUpd.empty());
  // The base has 60 articles, so five new ones take the numbers 61 to 65. Appended records come
  // last in a change file, so the last entry has the highest number.
  EXPECT_EQ(goodsUpd.back().recNo, 65);
}

// make run without a display: the demo script goes the whole road with the
// built command-line programs, from the office's lists to the office's
// records (with a display it would open the program).
TEST(DataTool, DemoScriptWorksEndToEnd) {
  if (std::string why = test::FtpServer::Missing(test::FtpServer::Kind::pyftpdlib); !why.empty()) GTEST_SKIP() << why;
  std::string out;
  // The display variables are removed for this command only, so the test takes the same road on a
  // desktop as on a build machine. 2>&1 joins both streams, as the expected lines may come from
  // either.
  int rc = test::RunCommand(std::string("env -u DISPLAY -u WAYLAND_DISPLAY bash ") + TRELAN_SOURCE_DIR +
                                "/scripts/run-demo.sh " + TRELAN_BINARY_DIR + " 2>&1",
                            &out);
  // The complete output goes with every check, since the failing step of the script can be told
  // only from what it printed.
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("run-demo: no display (DISPLAY and WAYLAND_DISPLAY are unset)"), std::string::npos) << out;
  EXPECT_NE(out.find("ppc01000.zip published: the base archive of series 1"), std::string::npos) << out;
  EXPECT_NE(out.find("ppc01001.zip published: update 001 of series 1"), std::string::npos) << out;
  EXPECT_NE(out.find("Preuzimanje podataka je uspešno završeno."), std::string::npos) << out;
  EXPECT_NE(out.find("Čokolada mlečna\t"), std::string::npos) << out;
  EXPECT_NE(out.find("Narudžbina je uspešno poslata."), std::string::npos) << out;
  // 00100001 is operator 1, order 1. The row expected next begins with the same facts: file
  // 100001, operator 1, order 1, then the operator code and name from inside the file.
  EXPECT_NE(out.find("taken: 00100001.txt"), std::string::npos) << out;
  EXPECT_NE(out.find("100001,1,1,1,Demo operater,"), std::string::npos) << out;
  // This closing line is looked for in addition to rc, so the script must have reached its own
  // end.
  EXPECT_NE(out.find("The demo worked end to end"), std::string::npos) << out;
}

}  // namespace
}  // namespace trelan
