// Code names as module file names: which names are allowed, how a file
// name divides into two, and the directory the files are looked for in.
#ifndef ICV_HOST_NAMES_H
#define ICV_HOST_NAMES_H

#include "internal.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace icvhost {

inline constexpr std::string_view kSep = "_TO_";
inline constexpr std::string_view kExt = ".so";

bool name_ok(const char *name);

// Where a module file name's stem divides into its two code names, when
// the separator occurs in it exactly once (overlaps counted).
bool split_once(std::string_view stem, size_t &at);

// Refuses a pair of code names that cannot name exactly one module file.
Refusal check_names(const char *tocode, const char *fromcode);

std::string module_file(const char *fromcode, const char *tocode);

// The directory given, else the environment's, else the one beside this
// library.
std::string resolve_moduledir(const char *moduledir);

} // namespace icvhost

#endif // ICV_HOST_NAMES_H
