// Shared libraries loaded at run time, for a dependency that only some
// commands need and that is costly to load at every start. A library once
// loaded stays loaded until the process ends.
#pragma once

#include <string>

namespace trelan {

// Loads the library of that soname (or path), keeping its symbols out of the
// global namespace; calls are bound as for a program's own libraries (a
// library built for immediate binding binds its own at once, the others at
// their first call). Returns nullptr with *why set to the loader's message
// when it cannot be loaded.
void* LoadSharedLibrary(const char* soname, std::string* why);

// The address of the named symbol of a loaded library; nullptr with *why set
// (naming the symbol) when the library lacks it.
void* SharedLibrarySymbol(void* library, const char* name, std::string* why);

}  // namespace trelan
