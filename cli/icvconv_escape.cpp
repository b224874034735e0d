// Escaping text for messages and tables.
#include "icvconv_escape.h"

#include "icvconv_utf8.h"

#include <cstdio>

namespace icvconv {

namespace {

// Decodes one UTF-8 character at s[i]; returns its length, 0 when the bytes
// there are no well-formed character.
size_t decode(std::string_view s, size_t i, uint32_t &cp) {
    return decode_utf8(reinterpret_cast<const unsigned char *>(s.data()) + i, s.size() - i, cp);
}

std::string hex_escape(unsigned char c) {
    // The four characters of an escape and the closing NUL fit in the buffer: 0x0A gives \x0A.
    char b[8];
    std::snprintf(b, sizeof b, "\\x%02X", c);
    return b;
}

// Escapes s; with `quote`, also ' and \ (for text inside quotes); with
// `bytes`, every byte that is no UTF-8.
std::string escape(std::string_view s, bool quote, bool bytes = true) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t len = decode(s, i, cp);
        // A malformed byte is copied raw and the scan moves on by one byte, so a good character
        // right after it is still recognised.
        if (len == 0 && !bytes) {
            out += s[i];
            ++i;
            continue;
        }
        // The same one-byte step applies here: E3 41 comes out as \xE3 followed by A, since E3
        // needs continuation bytes that 41 is not.
        if (len == 0) {
            out += hex_escape(static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        if (is_hidden(cp))
            out += escape_code_point(cp);
        else if (quote && (cp == '\'' || cp == '\\'))
            out += std::string("\\") + static_cast<char>(cp);
        else
            out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

} // namespace

bool is_hidden(uint32_t cp) {
    // Space (0x20) is the first value that counts as visible; NUL, tab and newline fall below it.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x00AD || cp == 0x034F ||
           cp == 0x061C || cp == 0x115F || cp == 0x1160 || cp == 0x17B4 || cp == 0x17B5 ||
           (cp >= 0x180B && cp <= 0x180F) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0x3164 ||
           cp == 0xFEFF || cp == 0xFFA0 || (cp >= 0xFFF0 && cp <= 0xFFFB) ||
           (cp >= 0x1D173 && cp <= 0x1D17A) || (cp >= 0xE0000 && cp <= 0xE007F);
}

std::string escape_code_point(uint32_t cp) {
    switch (cp) {
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    case 0x1B:
        return "\\e";
    default:
        break;
    }
    if (cp < 0x80) return hex_escape(static_cast<unsigned char>(cp));
    char b[16];
    // Values above 0xFFFF need the eight-digit form: U+E0001 gives \U000E0001, ten characters that
    // fit in b.
    std::snprintf(b, sizeof b, cp > 0xFFFF ? "\\U%08X" : "\\u%04X", cp);
    return b;
}

std::string escaped(std::string_view s) { return escape(s, false); }

std::string escaped_characters(std::string_view s) { return escape(s, false, false); }

// Escaping the inner quotes keeps the end of the name recognisable: it's becomes 'it\'s'.
std::string quoted(std::string_view s) {
    std::string q(1, '\'');
    q += escape(s, true);
    q += '\'';
    return q;
}

std::string name_for_prefix(std::string_view s) {
    // An empty name would leave the message starting at its bare colon, so it is shown as ''.
    if (s.empty()) return quoted(s);
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t len = decode(s, i, cp);
        // One such character gets the whole name quoted. A space or colon would blur where the
        // name ends, so a:b becomes 'a:b'.
        if (len == 0 || is_hidden(cp) || cp == ' ' || cp == '\'' || cp == '"' || cp == '\\' ||
            cp == ':')
            return quoted(s);
        i += len;
    }
    return std::string(s);
}

} // namespace icvconv
