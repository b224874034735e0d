// Aliases of the family's codes (see the header).  An alias is listed only
// where the family's mapping is that charset's: EUC-JP and eucJP-ms share
// the vendor rows and user-defined area of eucJP; Shift_JIS names PCK;
// CP932 and Windows-31J are not aliases, since PCK keeps JIS X 0212's
// tilde and the IBM rows where it puts them.
#include "code_names.h"

#include <strings.h>

namespace icvhost {
namespace {

constexpr Alias kAliases[] = {
    {"UTF8", "UTF-8"},
    {"UTF32", "UTF-32"},
    {"UTF32LE", "UTF-32LE"},
    {"UCS-4LE", "UTF-32LE"},
    {"UTF32BE", "UTF-32BE"},
    {"UCS-4BE", "UTF-32BE"},
    {"EUC-JP", "eucJP"},
    {"EUCJP", "eucJP"},
    {"EUC-JP-MS", "eucJP"},
    {"eucJP-ms", "eucJP"},
    {"SJIS", "PCK"},
    {"Shift_JIS", "PCK"},
    {"SHIFT-JIS", "PCK"},
    {"ISO2022JP", "ISO-2022-JP"},
    {"csISO2022JP", "ISO-2022-JP"},
};

constexpr const char *kCodes[] = {
    "UTF-8", "UTF-32",      "UTF-32LE",      "UTF-32BE",    "eucJP",
    "PCK",   "ISO-2022-JP", "wchar_t-eucJP", "wchar_t-PCK",
};

} // namespace

const Alias *aliases(std::size_t &count) {
    count = sizeof kAliases / sizeof kAliases[0];
    return kAliases;
}

const char *canonical_code(const char *name) {
    for (const char *code : kCodes)
        if (strcasecmp(name, code) == 0) return code;
    for (const Alias &a : kAliases)
        if (strcasecmp(name, a.alias) == 0) return a.code;
    return name;
}

} // namespace icvhost
