// icvconv --explain: converts one input unit per call, so that every output
// value can be attributed to the input that produced it, and prints a table.
#include "icvconv.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace icvconv {

namespace {

// Buffers the UTF-32LE input, cuts one piece from its front each round (a unit, a whole hex text,
// or the short tail at the end), hands it to icv_host_convert and prints what came back. The
// pointers and lengths the call updates tell how much was consumed and produced; the rise in its
// return value, kept as a running count on the handle, tells whether a character had no mapping.
// From these the loop words a note, and Table lays out the rows. The handle must therefore not be
// reset or used elsewhere during a stream.
constexpr size_t kHexTextBytes = 24;

// Encodes without checking the range, so callers pass legal code points only; glyph tests that
// first. U+3042 takes the three-byte branch and gives E3 81 82.
std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Terminal columns taken by a character: enough to keep the table aligned
// for Japanese text.
int columns(uint32_t cp) {
    // Zero width has to be tested first: U+3099 and U+309A also lie in the wide range 0x3041 to
    // 0x33FF and would otherwise count as two columns.
    if ((cp >= 0x0300 && cp <= 0x036F) || cp == 0x3099 || cp == 0x309A || cp == 0x200B ||
        (cp >= 0xFE00 && cp <= 0xFE0F))
        return 0;
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
                      (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
                      (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                      (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The character as it can be shown in a table cell, and its width.
struct Glyph {
    std::string text;
    int width = 0;
};

// Empty text means the character cannot be shown, and callers then leave the glyph out. Escapes
// are spelled with a backslash so that a line feed in the input cannot break a row.
Glyph glyph(uint32_t cp) {
    switch (cp) {
    case '\n': return {"\\n", 2};
    case '\t': return {"\\t", 2};
    case '\r': return {"\\r", 2};
    default: break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || !unit_is_legal(cp))
        return {"", 0};
    const int w = columns(cp);
    if (w == 0) // a combining mark, shown on a dotted circle
        return {utf8(0x25CC) + utf8(cp), 1};
    return {utf8(cp), w};
}

// The width is passed in because s.size() counts UTF-8 bytes, not columns: a kana is three bytes
// but two columns. Text already at the target or wider is returned whole, never cut.
std::string pad(const std::string &s, int width, int target) {
    return width < target ? s + std::string(static_cast<size_t>(target - width), ' ') : s;
}

struct Euc {
    int set;
    std::string bytes;
};

// The code set and EUC-JP bytes that an eucwchar value stands for.
Euc euc_of(uint32_t v) {
    // Bits 28 and 29 choose the code set, and the tags do not equal the set numbers: 3 is set 1, 1
    // is set 2, 2 is set 3. Bits 7 to 13 and 0 to 6 hold the two bytes without their high bit, so
    // 0x30001422 gives 0x28 and 0x22, shown as set 1, "A8 A2".
    char b[16];
    const unsigned hi = 0x80 | ((v >> 7) & 0x7F), lo = 0x80 | (v & 0x7F);
    switch ((v >> 28) & 3) {
    case 0:
        std::snprintf(b, sizeof b, "%02X", v & 0xFF);
        return {0, b};
    case 3:
        std::snprintf(b, sizeof b, "%02X %02X", hi, lo);
        return {1, b};
    case 1:
        std::snprintf(b, sizeof b, "8E %02X", lo);
        return {2, b};
    default:
        std::snprintf(b, sizeof b, "8F %02X %02X", hi, lo);
        return {3, b};
    }
}

constexpr int kInputWidth = 18;

// Holds only a reference, so the Output must outlive the table.
class Table {
public:
    explicit Table(Output &out) : out_(out) {}

    void header() {
        row("offset", "input", 5, "value", "set", "EUC-JP", "note");
    }

    // A row that stands for input; value "-" when it produced nothing.
    void row(const std::string &offset, const std::string &input, int input_width,
             const std::string &value, const std::string &set, const std::string &euc,
             const std::string &note) {
        char head[32];
        std::snprintf(head, sizeof head, "%10s  ", offset.c_str());
        std::string line = head;
        // The input cell may hold Japanese text, so it is padded by columns; the cells after it
        // are ASCII, where printf's byte widths serve.
        line += pad(input, input_width, kInputWidth) + "  ";
        char rest[64];
        std::snprintf(rest, sizeof rest, "%-10s  %-3s  %-8s", value.c_str(), set.c_str(),
                      euc.c_str());
        line += rest;
        if (!note.empty())
            line += "  " + note;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out_.print(line + "\n");
    }

    void value(const std::string &offset, const std::string &input, int input_width,
               uint32_t v, const std::string &note) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", v);
        const Euc e = euc_of(v);
        row(offset, input, input_width, hex, std::to_string(e.set), e.bytes, note);
    }

private:
    Output &out_;
};

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

std::string code_point(uint32_t cp) {
    char b[16];
    std::snprintf(b, sizeof b, "U+%04X", cp);
    return b;
}

// The output values as text, when they are all ASCII (hex text, '?').
bool as_ascii(const std::vector<uint32_t> &vals, std::string &text) {
    // An empty list counts as ASCII, and after a false return text holds only the values before
    // the offending one.
    text.clear();
    for (uint32_t v : vals) {
        if (v < 0x20 || v > 0x7E)
            return false;
        text += static_cast<char>(v);
    }
    return true;
}

std::string outcome(const std::vector<uint32_t> &vals) {
    // Emptiness is settled first, since an empty text would also pass the test for nothing but '?'
    // below.
    if (vals.empty())
        return "dropped";
    std::string text;
    if (!as_ascii(vals, text))
        return "replaced";
    if (text.find_first_not_of('?') == std::string::npos)
        return vals.size() == 1 ? "replaced by '?'"
                                : "replaced by '?' for each of its " + std::to_string(vals.size()) + " bytes";
    return "written as \"" + text + "\"";
}

// Asks for the count without converting anything: the lengths are zero but the pointers are not
// null, because the all-null call is the one that resets the stream.
size_t running_count(icv_host_t *h) {
    char dummy = 0;
    char *ip = &dummy, *op = &dummy;
    size_t il = 0, ol = 0;
    return icv_host_convert(h, &ip, &il, &op, &ol);
}

} // namespace

// Reads fd to its end but leaves it open, and advances src.offset from the value the caller set.
// Returns kExitOk at the end of input, kExitTrouble on a read error, and kExitIncomplete when a
// call fails or consumes nothing.
int explain_stream(icv_host_t *h, int fd, Source &src, Output &out, size_t read_size, int flags,
                   bool header) {
    Table table(out);
    if (header)
        out.print("==> " + src.name + " <==\n");
    table.header();

    const bool restore = (flags & BHV_RESTORE_FLAGS) != 0;
    const bool unmapped_policy = (flags & BHV_NONID_POLICIES) != 0;
    std::vector<unsigned char> buf;
    size_t pos = 0;
    bool eof = false;
    // Taken before the first piece, so a count already on the handle is not charged to it.
    size_t count = running_count(h);
    // 192 bytes: twice what the longest piece needs if each of its 24 bytes became a four-byte
    // value.
    unsigned char outbuf[4 * kHexTextBytes * 2];

    for (;;) {
        // Hex text is only recognised whole, so look 24 bytes ahead.
        while (!eof && buf.size() - pos < kHexTextBytes) {
            // Consumed bytes are dropped before the buffer grows, so it stays near read_size.
            // Short reads, as from a pipe, just go round again; read_size must not be zero, since
            // a read of 0 bytes is taken as the end.
            buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(pos));
            pos = 0;
            const size_t have = buf.size();
            buf.resize(have + read_size);
            ssize_t n;
            do
                n = ::read(fd, buf.data() + have, read_size);
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                const int err = errno;
                buf.resize(have);
                message(src.name + ": read error: " + std::strerror(err));
                return kExitTrouble;
            }
            buf.resize(have + static_cast<size_t>(n));
            eof = n == 0;
        }
        const size_t remaining = buf.size() - pos;
        if (remaining == 0)
            return kExitOk;

        const unsigned char *at = buf.data() + pos;
        // The 0 for a short tail is only a filler: such a piece is recognised by its length, and
        // its unit is never shown.
        const uint32_t unit = remaining >= 4 ? unit_at(at) : 0;
        size_t len = remaining < 4 ? remaining : 4;
        if (restore && remaining >= kHexTextBytes && (unit == 'I' || unit == 'N') &&
            is_hex_text(at))
            len = kHexTextBytes;

        char *ip = reinterpret_cast<char *>(buf.data() + pos);
        size_t il = len;
        char *op = reinterpret_cast<char *>(outbuf);
        size_t ol = sizeof outbuf;
        errno = 0;
        const size_t r = icv_host_convert(h, &ip, &il, &op, &ol);
        if (r == static_cast<size_t>(-1)) {
            // Saved before the flush, whose writes may change errno. Flushing puts the finished
            // rows out ahead of the error message.
            const int err = errno;
            out.flush();
            report_failure(err, src, at, remaining < 4 ? remaining : 4);
            return kExitIncomplete;
        }
        const size_t consumed = len - il;
        const size_t produced = sizeof outbuf - ol;
        // Unsigned, so it is right only while the count never falls within a stream.
        const size_t delta = r - count;
        count = r;

        std::vector<uint32_t> vals;
        for (size_t i = 0; i + 4 <= produced; i += 4)
            vals.push_back(unit_at(outbuf + i));
        const std::string offset = std::to_string(src.offset);

        std::string input;
        int width = 0;
        std::string failure; // set when a policy handled this input
        if (len < 4) {
            char b[32];
            std::snprintf(b, sizeof b, "(%zu byte%s)", len, len == 1 ? "" : "s");
            input = b;
            width = static_cast<int>(input.size());
            failure = "incomplete character at end of input, " + outcome(vals);
        } else if (len == kHexTextBytes) {
            // The low byte of each unit spells the text, so input becomes for example "IL--8F";
            // the digits after the fourth character then give the byte 0x8F.
            for (size_t i = 0; i < kHexTextBytes; i += 4)
                input += static_cast<char>(at[i]);
            width = static_cast<int>(input.size());
            // Fewer than 24 bytes out means the six units were not simply converted one for one.
            // Otherwise failure stays empty and the values are listed as ordinary output.
            if (produced < kHexTextBytes) {
                char b[48];
                std::snprintf(b, sizeof b, "hex text restored to the byte 0x%02X",
                              static_cast<unsigned>(std::stoul(input.substr(4), nullptr, 16)));
                failure = b;
            }
        } else if (!unit_is_legal(unit)) {
            input = hex32(unit);
            width = static_cast<int>(input.size());
            failure = "illegal unit, " + outcome(vals);
        } else {
            const Glyph g = glyph(unit);
            input = code_point(unit) + (g.text.empty() ? "" : " " + g.text);
            width = static_cast<int>(code_point(unit).size()) + (g.text.empty() ? 0 : 1 + g.width);
            // Without a policy flag the same rise in the count is noted further down, beside the
            // '?' itself.
            if (delta > 0 && unmapped_policy)
                failure = "no mapping, " + outcome(vals);
        }

        if (!failure.empty()) {
            table.row(offset, input, width, "-", "-", "-", failure);
            const bool restored = len == kHexTextBytes;
            // Each value gets its own row under the input's, at the same offset. Restored values
            // show no glyph, as they stand for a byte and not a character.
            for (uint32_t v : vals) {
                const Glyph g = glyph(v);
                table.value(offset, "", 0, v,
                            restored || g.text.empty() ? "" : "'" + g.text + "'");
            }
        } else {
            bool first = true;
            for (uint32_t v : vals) {
                std::string note;
                if (first && delta > 0 && v == '?')
                    note = "no mapping, written as '?'";
                table.value(offset, first ? input : "", first ? width : 0, v, note);
                first = false;
            }
            if (vals.empty())
                table.row(offset, input, width, "-", "-", "-", "no output");
        }
        // Output past the last whole value is listed byte by byte: with 6 bytes produced, one
        // value is shown above and bytes 4 and 5 here.
        for (size_t i = vals.size() * 4; i < produced; ++i) {
            char b[16];
            std::snprintf(b, sizeof b, "byte 0x%02X", outbuf[i]);
            table.row(offset, "", 0, b, "-", "-", "");
        }

        // Advances by what was taken, not by len, so any remainder of the piece is offered again
        // next round and the offsets stay true.
        pos += consumed;
        src.offset += consumed;
        if (consumed == 0) // the module took nothing: nothing more can be learnt
            return kExitIncomplete;
    }
}

} // namespace icvconv
