// icvconv's diagnostics: the "icvconv:" lines on standard error, the exit
// statuses, and the wording of a conversion that stopped.
#ifndef ICV_CLI_ICVCONV_MESSAGES_H
#define ICV_CLI_ICVCONV_MESSAGES_H

#include "icvconv_codes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace icvconv {

// Exit statuses, as iconv(1) users expect them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitIncomplete = 1; // input not wholly converted
inline constexpr int kExitTrouble = 2;    // usage, file, module and output errors

// Writes "icvconv: " and the message to standard error.
void message(const std::string &s);

// "41 00 D8": bytes as upper-case hex pairs.
std::string hex_bytes(const unsigned char *p, size_t n);

// Messages about an input kept back instead of written, for a piece of it
// converted on a thread of its own: each with the size its output had then,
// so that they are written later where they would have stood.
struct HeldMessages {
    const std::vector<char> *output = nullptr;
    std::vector<std::pair<size_t, std::string>> lines;
};

// Where a file's input stands: its name for messages and the file offset
// of the first byte not yet consumed.
struct Source {
    std::string name;
    uint64_t offset = 0;
    HeldMessages *held = nullptr; // when set, messages about it go there
};

// A message about the input src: written, or held when src holds them.
void message(const Source &src, const std::string &s);

// The message for a conversion that stopped at src.offset with errno err;
// left bytes of input stand there, of which the first `shown` are what the
// module looked at.
void report_failure(const Form &f, int err, const Source &src, const unsigned char *at, size_t left,
                    size_t shown);

} // namespace icvconv

#endif
