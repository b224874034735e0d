// icvconv --explain: the streamer converts one character per call and hands
// each step here; every output value is thereby attributed to the input
// that produced it.
#include "icvconv_explain.h"

#include "icvconv_escape.h"

#include <icv/icv_module.h>

#include <cstdio>
#include <string>
#include <vector>

namespace icvconv {

namespace {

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

Glyph glyph(uint32_t cp) {
    if (!is_unicode_scalar(cp)) return {"", 0};
    // Controls, bidirectional and invisible characters would act on the
    // terminal or the line instead of showing: their escape stands in.
    if (is_hidden(cp)) {
        const std::string e = escape_code_point(cp);
        return {e, static_cast<int>(e.size())};
    }
    const int w = columns(cp);
    if (w == 0) // a combining mark, shown on a dotted circle
        return {utf8(0x25CC) + utf8(cp), 1};
    return {utf8(cp), w};
}

// "U+3042 あ", and its width in columns.
struct Cell {
    std::string text;
    int width = 0;
};

Cell character_cell(uint32_t cp) {
    char b[16];
    std::snprintf(b, sizeof b, "U+%04X", cp);
    const Glyph g = glyph(cp);
    Cell c{b, static_cast<int>(std::string(b).size())};
    if (!g.text.empty()) {
        c.text += " " + g.text;
        c.width += 1 + g.width;
    }
    return c;
}

Cell plain(const std::string &s) { return {s, static_cast<int>(s.size())}; }

std::string pad(const std::string &s, int width, int target) {
    return width < target ? s + std::string(static_cast<size_t>(target - width), ' ') : s;
}

std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

std::string hex16(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

uint32_t le32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The code set and EUC-JP bytes that an eucwchar value stands for.
void euc_of(uint32_t v, std::string &set, std::string &bytes) {
    char b[16];
    const unsigned hi = 0x80 | ((v >> 7) & 0x7F), lo = 0x80 | (v & 0x7F);
    switch ((v >> 28) & 3) {
    case 0:
        std::snprintf(b, sizeof b, "%02X", v & 0xFF);
        set.assign(1, '0');
        break;
    case 3:
        std::snprintf(b, sizeof b, "%02X %02X", hi, lo);
        set.assign(1, '1');
        break;
    case 1:
        std::snprintf(b, sizeof b, "8E %02X", lo);
        set.assign(1, '2');
        break;
    default:
        std::snprintf(b, sizeof b, "8F %02X %02X", hi, lo);
        set.assign(1, '3');
        break;
    }
    bytes = b;
}

// The output as text, when it is all ASCII (hex text, '?').
bool as_ascii(const std::vector<uint32_t> &vals, std::string &text) {
    text.clear();
    for (uint32_t v : vals) {
        if (v < 0x20 || v > 0x7E) return false;
        text += static_cast<char>(v);
    }
    return true;
}

std::string outcome(const std::vector<uint32_t> &vals) {
    if (vals.empty()) return "dropped";
    std::string text;
    if (!as_ascii(vals, text)) return "replaced";
    if (text.find_first_not_of('?') == std::string::npos)
        return vals.size() == 1
                   ? "replaced by '?'"
                   : "replaced by '?' for each of its " + std::to_string(vals.size()) + " bytes";
    return "written as \"" + text + "\"";
}

constexpr int kInputWidth = 18;
constexpr int kCharacterWidth = 18;

} // namespace

Explainer::Explainer(Output &out, const std::string &from, const std::string &to, int flags)
    : out_(out), from_(form_of(from)), to_(form_of(to)), flags_(flags),
      character_column_(from_.code == Code::Utf8 || (!from_.unicode && to_.code == Code::Utf8)) {}

std::vector<std::string> Explainer::blank_output() const {
    if (to_.code == Code::EucWchar) return {"-", "-", "-"};
    return {"-"};
}

std::vector<std::string> Explainer::value_cells(uint32_t v) const {
    if (to_.code == Code::EucWchar) {
        std::string set, bytes;
        euc_of(v, set, bytes);
        return {hex32(v), set, bytes};
    }
    if (to_.unicode) {
        // Padded here: the cell's width in columns is not its length.
        const Cell c = character_cell(v);
        return {pad(c.text, c.width, kCharacterWidth)};
    }
    return {hex32(v)};
}

void Explainer::begin(const std::string &title) {
    if (!title.empty()) out_.print("==> " + title + " <==\n");
    std::vector<std::string> head;
    if (to_.code == Code::EucWchar)
        head = {"value", "set", "EUC-JP"};
    else
        head = {values_out() && !to_.unicode ? "value" : "output"};
    row("offset", "input", 5, character_column_ ? "character" : "", 9, head, "note");
}

void Explainer::row(const std::string &offset, const std::string &input, int input_width,
                    const std::string &character, int character_width,
                    const std::vector<std::string> &output, const std::string &note) {
    char head[32];
    std::snprintf(head, sizeof head, "%10s  ", offset.c_str());
    std::string line = head;
    line += pad(input, input_width, kInputWidth) + "  ";
    if (character_column_) line += pad(character, character_width, kCharacterWidth) + "  ";
    // Column widths of the output cells: value, set, EUC-JP for eucJP wide
    // characters; one cell otherwise.
    static const int kEucWidths[] = {10, 3, 8};
    for (size_t i = 0; i < output.size(); ++i) {
        const int w = to_.code == Code::EucWchar && i < 3 ? kEucWidths[i]
                      : to_.unicode && values_out()       ? kCharacterWidth
                      : values_out()                      ? 10
                                                          : 17;
        const bool last = i + 1 == output.size();
        line += pad(output[i], static_cast<int>(output[i].size()), w);
        if (!last) line += "  ";
    }
    if (!note.empty()) line += "  " + note;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    out_.print(line + "\n");
}

// The mark that a UTF-16 or UTF-32 input begins with, which the module
// takes as choosing the byte order.
bool Explainer::is_order_mark(const Step &s) const {
    // UTF-32 reads it as its mark; the command drops the others' as a signature.
    return s.offset == 0 && s.out_len == 0 && code_point_of(from_, s.in, s.in_len) == 0xFEFF;
}

// Output shown as 4-byte values: the wide characters and UTF-32LE; the
// other forms show their bytes.
bool Explainer::values_out() const { return to_.wide() && !to_.big_endian && !to_.marked; }

std::vector<uint32_t> Explainer::output_values(const Step &s) const {
    std::vector<uint32_t> vals;
    if (values_out()) {
        for (size_t i = 0; i + 4 <= s.out_len; i += 4)
            vals.push_back(le32(s.out + i));
    } else {
        for (size_t i = 0; i < s.out_len; ++i)
            vals.push_back(s.out[i]);
    }
    return vals;
}

void Explainer::step(const Step &s) {
    if (s.form != nullptr) from_ = *s.form; // a UTF-32 input's order is known once it has begun
    const std::vector<uint32_t> vals = output_values(s);
    const std::string offset = std::to_string(s.offset);

    if (s.kind == Step::ending) {
        // No input of its own: the bytes that end the output's stream (only
        // ISO-2022-JP writes any).
        row(offset, "", 0, "", 0, {hex_bytes(s.out, s.out_len)},
            to_.code == Code::Iso2022jp ? "end of input, back to ASCII" : "end of input");
        return;
    }

    // The input cell: the character when the form is Unicode, else the unit
    // or the bytes; hex text as its text.
    Cell input;
    if (s.kind == Step::restored) {
        for (size_t i = 0; i < kHexTextUnits; ++i)
            input.text += static_cast<char>(
                from_.in_units() ? unit_value(from_, s.in + from_.unit * i) : s.in[i]);
        input.width = static_cast<int>(input.text.size());
    } else if (from_.in_units() && s.in_len < from_.unit) {
        char b[32];
        std::snprintf(b, sizeof b, "(%zu byte%s)", s.in_len, s.in_len == 1 ? "" : "s");
        input = plain(b);
    } else if (from_.in_units()) {
        const uint32_t u = unit_value(from_, s.in);
        const long cp = code_point_of(from_, s.in, s.in_len);
        input = cp >= 0        ? character_cell(static_cast<uint32_t>(cp))
                : from_.wide() ? plain(hex32(u))
                               : plain(hex16(u));
    } else {
        input = plain(hex_bytes(s.in, s.in_len));
    }
    Cell character;
    if (character_column_ && s.kind != Step::restored) {
        long cp = code_point_of(from_, s.in, s.in_len);
        if (cp < 0 && to_.code == Code::Utf8) cp = code_point_of(to_, s.out, s.out_len);
        if (cp >= 0) character = character_cell(static_cast<uint32_t>(cp));
    }

    std::string failure; // set when a policy handled this input
    switch (s.kind) {
    case Step::incomplete:
        failure = "incomplete character at end of input, " + outcome(vals);
        break;
    case Step::restored: {
        char b[48];
        std::snprintf(b, sizeof b, "hex text restored to the byte 0x%02X",
                      hex_text_byte(from_, s.in));
        failure = b;
        break;
    }
    case Step::illegal:
        failure =
            std::string(from_.in_units() ? "illegal unit, " : "illegal sequence, ") + outcome(vals);
        break;
    case Step::unmapped:
        if ((flags_ & BHV_NONID_POLICIES) != 0) failure = "no mapping, " + outcome(vals);
        break;
    case Step::converted:
    case Step::ending:
        break;
    }

    if (!failure.empty()) {
        row(offset, input.text, input.width, character.text, character.width, blank_output(),
            failure);
        const bool restored = s.kind == Step::restored;
        if (values_out()) {
            for (uint32_t v : vals) {
                const Glyph g = glyph(v);
                row(offset, "", 0, "", 0, value_cells(v),
                    restored || g.text.empty() ? "" : "'" + g.text + "'");
            }
        } else if (s.out_len > 0) {
            row(offset, "", 0, "", 0, {hex_bytes(s.out, s.out_len)}, "");
        }
    } else if (values_out()) {
        bool first = true;
        for (uint32_t v : vals) {
            std::string note;
            if (first && s.kind == Step::unmapped)
                note = v == '?' ? "no mapping, written as '?'" : "no mapping, replaced";
            row(offset, first ? input.text : "", first ? input.width : 0,
                first ? character.text : "", first ? character.width : 0, value_cells(v), note);
            first = false;
        }
        if (vals.empty())
            row(offset, input.text, input.width, character.text, character.width, blank_output(),
                is_order_mark(s) ? "byte-order mark" : "no output");
    } else {
        std::string note;
        if (s.kind == Step::unmapped)
            note = s.out_len == 1 && s.out[0] == '?' ? "no mapping, written as '?'"
                                                     : "no mapping, replaced";
        if (s.out_len == 0) note = is_order_mark(s) ? "byte-order mark" : "no output";
        row(offset, input.text, input.width, character.text, character.width,
            s.out_len == 0 ? blank_output() : std::vector<std::string>{hex_bytes(s.out, s.out_len)},
            note);
    }
    if (values_out()) {
        for (size_t i = vals.size() * 4; i < s.out_len; ++i) {
            char b[16];
            std::snprintf(b, sizeof b, "byte 0x%02X", s.out[i]);
            std::vector<std::string> cells = blank_output();
            cells[0] = b;
            row(offset, "", 0, "", 0, cells, "");
        }
    }
}

} // namespace icvconv
