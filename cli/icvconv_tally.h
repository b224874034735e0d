// What did not convert identically, counted by the command itself in 64
// bits, and how it is put into words for --stats and for the warning about
// characters replaced without a chosen policy.
#ifndef ICV_CLI_ICVCONV_TALLY_H
#define ICV_CLI_ICVCONV_TALLY_H

#include "icvconv_codes.h"

#include <cstdint>
#include <string>

namespace icvconv {

struct Tally {
    uint64_t unmapped = 0;   // characters without an identical mapping
    uint64_t illegal = 0;    // illegal units a policy handled
    uint64_t incomplete = 0; // incomplete ends a policy replaced
    uint64_t marks = 0;      // leading byte-order marks dropped as signatures

    // The first character without a mapping, when it was looked for.
    bool first_found = false;
    std::string first_file;
    uint64_t first_offset = 0;
    std::string first_bytes; // its input bytes, as hex
    long first_code_point = -1;

    uint64_t total() const { return unmapped + illegal + incomplete; }
};

// "3 non-identical conversions: 2 characters without a mapping replaced,
// 1 illegal unit dropped"; flags tell what the policies did.
std::string stats_line(const Tally &t, const Form &from, int flags);

// "2 characters without a mapping were replaced; the first ..."
std::string unmapped_warning(const Tally &t);

} // namespace icvconv

#endif
