// CurlLibrary: the few libcurl functions the FTP session calls, resolved from
// the shared library at run time. libcurl pulls in some thirty libraries of
// its own (TLS, LDAP, Kerberos, SSH, ...); loading it only when the first
// session connects spares every program and command that never opens one
// the dynamic loader's work for all of them.
#pragma once

#include <curl/curl.h>

namespace trelan {

// The soname of the libcurl the program was built against, e.g.
// "libcurl.so.4"; the build takes it from the library's own ELF header.
extern const char* const kCurlSoname;

struct CurlLibrary {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* curl) = nullptr;
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
  void (*easy_reset)(CURL* curl) = nullptr;
  void (*easy_cleanup)(CURL* curl) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;
  CURLM* (*multi_init)() = nullptr;
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* curl) = nullptr;
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* curl) = nullptr;
  CURLMcode (*multi_perform)(CURLM* multi, int* running) = nullptr;
  CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd* extra, unsigned extraCount, int timeoutMs,
                          int* ready) = nullptr;
  CURLMsg* (*multi_info_read)(CURLM* multi, int* queued) = nullptr;
  CURLMcode (*multi_cleanup)(CURLM* multi) = nullptr;

  // Loads the library of that soname (it stays loaded for the rest of the
  // process) and resolves every function above.
  // Throws CFTPException code 0 ("Ne postoji internet veza.", the failure
  // of opening the internet handle) with the loader's message, which names
  // the library or the missing function, when either cannot be found.
  static CurlLibrary Load(const char* soname);
};

// The process's libcurl (kCurlSoname), loaded and globally initialised at
// the first call; a failed load throws as Load does and is tried again at
// the next call. Safe to call from several threads.
const CurlLibrary& Curl();

}  // namespace trelan
