/*
 * Opens libcurl through the dynamic loader and fills a table of function pointers, through which
 * libcurl is then called. Load builds such a table, and Curl() keeps one for the whole process. A
 * library or function that is not found ends in Unavailable, which throws the loader's text as a
 * CFTPException.
 */
#include "ftp/CurlLibrary.h"

#include <string>

#include "ftp/FtpException.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"

namespace trelan {

const char* const kCurlSoname = TRELAN_CURL_SONAME;

namespace {

[[noreturn]] void Unavailable(const std::string& why) {
  throw CFTPException(CFTPException::noInternet, Utf8ToWide(why));
}

// Function is deduced from the member passed in, and the cast gives the address that signature.
// The name and the member at each call must therefore belong together, as the compiler cannot
// check the pair.
template <class Function>
void Resolve(void* library, const char* name, Function*& function) {
  std::string why;
  void* address = SharedLibrarySymbol(library, name, &why);
  if (!address) Unavailable(why);
  function = reinterpret_cast<Function*>(address);
}

}  // namespace

CurlLibrary CurlLibrary::Load(const char* soname) {
  std::string why;
  void* library = LoadSharedLibrary(soname, &why);
  if (!library) Unavailable(why);
  CurlLibrary c;
  Resolve(library, "curl_global_init", c.global_init);
  Resolve(library, "curl_easy_init", c.easy_init);
  Resolve(library, "curl_easy_setopt", c.easy_setopt);
  Resolve(library, "curl_easy_perform", c.easy_perform);
  Resolve(library, "curl_easy_getinfo", c.easy_getinfo);
  Resolve(library, "curl_easy_reset", c.easy_reset);
  Resolve(library, "curl_easy_cleanup", c.easy_cleanup);
  Resolve(library, "curl_slist_append", c.slist_append);
  Resolve(library, "curl_slist_free_all", c.slist_free_all);
  Resolve(library, "curl_multi_init", c.multi_init);
  Resolve(library, "curl_multi_add_handle", c.multi_add_handle);
  Resolve(library, "curl_multi_remove_handle", c.multi_remove_handle);
  Resolve(library, "curl_multi_perform", c.multi_perform);
  Resolve(library, "curl_multi_poll", c.multi_poll);
  Resolve(library, "curl_multi_info_read", c.multi_info_read);
  Resolve(library, "curl_multi_cleanup", c.multi_cleanup);
  return c;
}

const CurlLibrary& Curl() {
  static const CurlLibrary curl = [] {
    CurlLibrary c = CurlLibrary::Load(kCurlSoname);
    // libcurl wants its global set-up before other calls, so it runs inside the initialiser,
    // before any caller can get the table.
    c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }();
  return curl;
}

}  // namespace trelan
