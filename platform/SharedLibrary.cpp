/*
 * Wraps dlopen and dlsym so that a failure comes back as nullptr with the reason in *why, which is
 * written only then and must not be null.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace trelan {

void* LoadSharedLibrary(const char* soname, std::string* why) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // Fetched once and kept: dlerror clears its message when read.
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
