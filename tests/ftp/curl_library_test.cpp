// The run-time libcurl: found under its soname, refused clearly when the
// library or one of its functions is missing.
#include <gtest/gtest.h>

#include "ftp/CurlLibrary.h"
#include "ftp/FtpException.h"
#include "platform/Text.h"

namespace trelan {
namespace {

TEST(CurlLibraryTest, TheBuiltAgainstLibraryLoadsWithEveryFunction) {
  const CurlLibrary& c = Curl();
  // Casting the function pointers to one pointer type lets a single loop check them all, and
  // EXPECT keeps checking after a null one.
  for (const void* f : {reinterpret_cast<const void*>(c.global_init), reinterpret_cast<const void*>(c.easy_init),
                        reinterpret_cast<const void*>(c.easy_setopt), reinterpret_cast<const void*>(c.easy_perform),
                        reinterpret_cast<const void*>(c.easy_getinfo), reinterpret_cast<const void*>(c.easy_reset),
                        reinterpret_cast<const void*>(c.easy_cleanup), reinterpret_cast<const void*>(c.slist_append),
                        reinterpret_cast<const void*>(c.slist_free_all)})
    EXPECT_NE(f, nullptr);
  // A second call must give the same object, not another loaded table.
  EXPECT_EQ(&Curl(), &c);
  CURL* curl = c.easy_init();
  ASSERT_NE(curl, nullptr);
  // Setting the URL only stores it in the handle; nothing is performed, so no server has to listen
  // there.
  EXPECT_EQ(c.easy_setopt(curl, CURLOPT_URL, "ftp://127.0.0.1/"), CURLE_OK);
  c.easy_cleanup(curl);
}

TEST(CurlLibraryTest, AMissingLibraryOrFunctionIsAnFtpErrorThatNamesIt) {
  struct Case {
    const char* soname;
    const char* named;  // what the report must name
  } cases[] = {
      {"libtrelan-missing-curl.so.4", "libtrelan-missing-curl.so.4"},
      // A library that loads but is no libcurl.
      {"libc.so.6", "curl_global_init"},
  };
  for (const Case& c : cases) {
    try {
      CurlLibrary::Load(c.soname);
      // Reached only if Load returns without throwing; the failure is recorded and the loop goes
      // on to the next case.
      ADD_FAILURE() << c.soname << " loaded as libcurl";
    } catch (const CFTPException& e) {
      EXPECT_EQ(e.errorCode, CFTPException::noInternet) << c.soname;
      std::string report = WideToUtf8(e.ErrorMessage());
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(report.rfind("FTP greška:\n", 0), 0u) << report;
      // libc lacks the other curl functions too, so a report naming only one of those would fail
      // here.
      EXPECT_NE(report.find(c.named), std::string::npos) << report;
      EXPECT_NE(report.find("\nNe postoji internet veza."), std::string::npos) << report;
    }
  }
}

}  // namespace
}  // namespace trelan
