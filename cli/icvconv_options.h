// icvconv's command line, parsed into a plain struct.  Usage errors, --help
// and --version end the program here.
#ifndef ICV_CLI_ICVCONV_OPTIONS_H
#define ICV_CLI_ICVCONV_OPTIONS_H

#include "icvconv_newline.h"

#include <cstddef>
#include <string>
#include <vector>

namespace icvconv {

inline constexpr size_t kDefaultReadSize = 32 * 1024;
inline constexpr size_t kMaxReadSize = 1024 * 1024;

struct Options {
    std::string from, to, output;
    bool list = false, stats = false, explain = false, silent = false, verbose = false;
    bool guess = false;       // --guess: name each input's code, convert nothing
    bool auto_from = false;   // -f auto: each input's code is guessed
    bool add_mark = false;    // --add-bom
    bool remove_mark = false; // --remove-bom
    int raw_flags = 0;
    int illegal = -1;  // flag bits from --illegal, -1 when not given
    int unmapped = -1; // flag bits from --unmapped, -1 when not given
    bool discard = false, restore = false;
    size_t read_size = kDefaultReadSize;
    Newline newline = Newline::keep;
    bool in_place = false, keep_time = false; // each FILE replaced by its conversion
    unsigned jobs = 0; // threads for a large regular file; 0: one a core available
    std::vector<std::string> files;

    // The behaviour flags the options select.
    int flags() const;
    // A policy for characters without a mapping was chosen (-c, //IGNORE,
    // //TRANSLIT, --unmapped or such --flags): replacing them is no news.
    bool unmapped_chosen() const;
    // The threads -j asked for, or one a processor available.
    unsigned jobs_or_cores() const;
};

Options parse_args(int argc, char **argv);

} // namespace icvconv

#endif
