// icvconv's messages on standard error.
#include "icvconv_messages.h"

#include "icvconv_escape.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace icvconv {

// Turns conversion trouble into one-line diagnostics. report_failure picks the wording from the
// errno value and the bytes left, then passes it to the message overload that takes a Source,
// which either writes it at once or appends it to the held list. Held text is stored as given; the
// prefix and the escaping are added by the plain overload when a line is written.
void message(const std::string &s) {
    // One message, one line: whatever it quotes (a file name, an argument,
    // the library's words) cannot break it or forge another.
    const std::string line = "icvconv: " + escaped_characters(s) + "\n";
    // Nothing more can be done if standard error itself fails.
    [[maybe_unused]] const ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
}

void message(const Source &src, const std::string &s) {
    if (src.held == nullptr)
        message(s);
    else
        src.held->lines.emplace_back(src.held->output ? src.held->output->size() : 0, s);
}

std::string hex_bytes(const unsigned char *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        // The separator goes before each pair but the first; a space, two digits and the NUL fill
        // b exactly.
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", p[i]);
        s += b;
    }
    return s;
}

void report_failure(const Form &f, int err, const Source &src, const unsigned char *at, size_t left,
                    size_t shown) {
    const std::string where = src.name + ": ";
    const std::string off = std::to_string(src.offset);
    // A whole unit must be there before unit_value reads it; a shorter rest is reported as bytes
    // below. Two digits per byte give a 2-byte unit four digits and a 4-byte unit eight.
    if (err == EILSEQ && f.in_units() && left >= f.unit) {
        char unit[16];
        std::snprintf(unit, sizeof unit, "0x%0*X", static_cast<int>(2 * f.unit), unit_value(f, at));
        message(src, where + "illegal input at byte offset " + off + ": unit " + unit + " (bytes " +
                         hex_bytes(at, f.unit) + ")");
    } else if (err == EILSEQ && left > 0) {
        // Keeps the count between one and left: shown 0 prints one byte, and shown 4 with 2 left
        // prints two, so nothing past the input is read.
        const size_t n = shown == 0 ? 1 : (shown < left ? shown : left);
        message(src, where + "illegal input at byte offset " + off + ": " +
                         (n == 1 ? "byte " : "bytes ") + hex_bytes(at, n));
    } else if (err == EINVAL) {
        message(src, where + "incomplete character at end of input, byte offset " + off + " (" +
                         std::to_string(left) + (left == 1 ? " byte: " : " bytes: ") +
                         hex_bytes(at, left) + ")");
    } else {
        // Also reached by EILSEQ when no bytes are left, as there is nothing to quote.
        message(src, where + "conversion failed at byte offset " + off + ": " + std::strerror(err));
    }
}

} // namespace icvconv
