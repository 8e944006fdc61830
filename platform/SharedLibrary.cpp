#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace trelan {

void* LoadSharedLibrary(const char* soname, std::string* why) {
  // Bound lazily, as the loader binds a program's own libraries: a library
  // built with immediate binding (libcurl is) still binds all of its own
  // calls now, and a missing symbol of it still fails the load; but the
  // calls of its dependencies that were built without it (Kerberos,
  // brotli, nghttp2, librtmp, ...) are bound when first made, and an FTP
  // session makes few of them. Binding them all took a quarter of a
  // millisecond of every first connection.
  void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    const char* message = dlerror();
    *why = message ? message : std::string(soname) + ": cannot be loaded";
  }
  return library;
}

void* SharedLibrarySymbol(void* library, const char* name, std::string* why) {
  dlerror();  // a symbol may be null by right; only dlerror tells
  void* address = dlsym(library, name);
  if (!address) {
    const char* message = dlerror();
    *why = message ? message : std::string(name) + ": undefined symbol";
  }
  return address;
}

}  // namespace trelan
