// Output forms of the failure text: how hex text, the replacement character
// and a byte restored from hex text are written in each output form.  A
// module binds one of them (its `Bound` form) to __replace_hex and
// __replace_invalid; the others stay exported for converters of the family.
//
// Each operation works on the Cursor it is given; on failure the Cursor is
// left as it stands, so a caller that goes on after a failure works on a copy.
#ifndef ICV_KIT_OUTPUT_FORMS_H
#define ICV_KIT_OUTPUT_FORMS_H

#include "core/bytes.h"
#include "core/cursor.h"
#include "core/escape_history.h"
#include "core/hex_text.h"
#include "core/policies.h"

namespace tov {

inline constexpr unsigned char kDesignateAscii[] = {0x1B, 0x28, 0x42};    // ESC ( B
inline constexpr unsigned char kDesignateRoman[] = {0x1B, 0x28, 0x4A};    // ESC ( J
inline constexpr unsigned char kDesignateJisX0208[] = {0x1B, 0x24, 0x42}; // ESC $ B

// ISO-2022-JP output designations kept in the descriptor's shift_state.
enum : std::int32_t { kShiftAscii = 0, kShiftJisX0208 = 1, kShiftRoman = 2 };

inline constexpr std::uint32_t kReplacementChar = 0xFFFD;

// Encodes a code point as UTF-8; EILSEQ for surrogates and values above
// U+10FFFF, refused before room is looked at.
inline Status put_utf8(Cursor &c, std::uint32_t cp) {
    const Utf8Bytes u = utf8_bytes(cp);
    if (u.n == 0) return Status::illegal;
    if (c.outleft >= u.n) {
        for (std::size_t i = 0; i < u.n; ++i)
            c.out[i] = static_cast<char>(u.b[i]);
        c.out += u.n;
        c.outleft -= u.n;
    } else {
        // The leading bytes that fit stay beyond the caller's position.
        char *out = c.out;
        std::size_t left = c.outleft;
        put_bytes(out, left, u.b, u.n);
        return Status::too_big;
    }
    return Status::done;
}

// The same, where U+FFFD is a substitute: it counts as a non-identical
// conversion once written.
inline Status write_utf8(Cursor &c, std::uint32_t cp) {
    const Status s = put_utf8(c, cp);
    if (s == Status::done && cp == kReplacementChar) ++c.counted;
    return s;
}

// The question mark, written as the form writes a byte restored from hex
// text (ASCII, one whole value in 4-byte forms), and counted: the
// substitute of a character without an identical mapping.
template <class Form>
Status counted_question_mark(Cursor &c) {
    const Status s = Form::restored(c, 0x3F);
    if (!failed(s)) ++c.counted;
    return s;
}

// Hex text through `put`, one character per call, after the replay of a
// just-seen designation when the descriptor keeps a history.
template <class Bound, typename Put>
Status write_hex_text(Cursor &c, icv_state_t *cd, int byte, int kind, Put put) {
    if (cd->esc_hist != nullptr && (kind & HEX_CONT) == 0) {
        const Status s = replay_escape<Bound>(c, cd, kind);
        if (failed(s)) return s;
    }
    for (unsigned char ch : hex_text(byte, kind))
        if (!put(c, ch)) return Status::too_big;
    return Status::done;
}

// 4-byte little-endian units: the wide-character forms and UTF-32LE.
struct WideForm {
    template <class Bound>
    static Status hex(Cursor &c, icv_state_t *cd, int byte, int kind) {
        // Room for the whole text, and nothing to replay: no test per byte.
        if (c.outleft >= kHexTextWideBytes && cd->esc_hist == nullptr) {
            const auto text = hex_text(byte, kind);
            for (std::size_t i = 0; i < kHexTextChars; ++i) {
                char *unit = c.out + 4 * i;
                unit[0] = static_cast<char>(text[i]);
                unit[1] = unit[2] = unit[3] = 0;
            }
            c.out += kHexTextWideBytes;
            c.outleft -= kHexTextWideBytes;
            return Status::done;
        }
        return write_hex_text<Bound>(c, cd, byte, kind, [](Cursor &k, unsigned ch) {
            return put_le32(k.out, k.outleft, ch);
        });
    }
    // Every replacement counts, once it is written.
    template <class Bound>
    static Status invalid(Cursor &c, icv_state_t *cd) {
        if (!put_le32(c.out, c.outleft, cd->replacement)) return Status::too_big;
        ++c.counted;
        return Status::done;
    }
    // A restored byte is one whole value, so later values stay aligned.
    static Status restored(Cursor &c, unsigned byte) {
        if (c.outleft < 4) return Status::too_big;
        put_le32(c.out, c.outleft, byte);
        return Status::done;
    }
    // The wide characters' question mark (UTF-32LE output writes U+FFFD,
    // through its writer).
    static Status substitute(Cursor &c, icv_state_t *) {
        return counted_question_mark<WideForm>(c);
    }
};

// The Unicode unit forms other than UTF-32LE: 2-byte units (UTF-16LE,
// UTF-16BE, UTF-16) and UTF-32BE and UTF-32, in the order they name.
// UTF-16 and UTF-32 output begins with a byte-order mark and is
// little-endian, as glibc iconv and Python's codecs write them: the mark
// goes out with the stream's first output, whatever writes it (a
// character, hex text, a replacement, a restored byte), and the Cursor's
// shift records it (1: written), so a reset makes the next output mark
// again.  A restored byte is one whole unit, so later units stay aligned;
// a character above U+FFFF is a surrogate pair in 2-byte units, its room
// tested for the whole pair.
template <std::size_t Width, bool BigEndian, bool Mark>
struct UnitForm {
    static constexpr std::size_t kWidth = Width;
    static constexpr bool kBigEndian = BigEndian;
    static constexpr bool kMarked = Mark;
    static constexpr std::uint32_t kMark = 0xFEFF;

    static void store_unit(char *o, std::uint32_t v) {
        for (std::size_t i = 0; i < Width; ++i) {
            const std::size_t shift = 8 * (BigEndian ? Width - 1 - i : i);
            o[i] = static_cast<char>((v >> shift) & 0xFFu);
        }
    }
    // The units of a scalar value: 1, or 2 for a surrogate pair; 0 for a
    // surrogate or a value above U+10FFFF, which no unit form carries.
    static std::size_t units_of(std::uint32_t cp, std::uint32_t (&u)[2]) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
        if (Width == 4 || cp <= 0xFFFF) {
            u[0] = cp;
            return 1;
        }
        u[0] = 0xD800 | ((cp - 0x10000) >> 10);
        u[1] = 0xDC00 | ((cp - 0x10000) & 0x3FF);
        return 2;
    }
    // Writes `n` units after the mark when it is due, or nothing at all:
    // too_big unless all of it fits.
    static Status put_units(Cursor &c, const std::uint32_t *u, std::size_t n) {
        const bool mark = Mark && c.shift == 0;
        const std::size_t need = Width * (n + (mark ? 1 : 0));
        if (c.outleft < need) return Status::too_big;
        if (mark) {
            store_unit(c.out, kMark);
            c.out += Width;
            c.shift = 1;
        }
        for (std::size_t i = 0; i < n; ++i, c.out += Width)
            store_unit(c.out, u[i]);
        c.outleft -= need;
        return Status::done;
    }
    // A scalar value; EILSEQ for what no unit form carries, refused before
    // room is looked at.
    static Status put_scalar(Cursor &c, std::uint32_t cp) {
        std::uint32_t u[2];
        const std::size_t n = units_of(cp, u);
        if (n == 0) return Status::illegal;
        return put_units(c, u, n);
    }

    template <class Bound>
    static Status hex(Cursor &c, icv_state_t *cd, int byte, int kind) {
        return write_hex_text<Bound>(c, cd, byte, kind, [](Cursor &k, unsigned ch) {
            const std::uint32_t u = ch;
            return put_units(k, &u, 1) == Status::done;
        });
    }
    // Every replacement counts, once it is written.
    template <class Bound>
    static Status invalid(Cursor &c, icv_state_t *cd) {
        const Status s = put_scalar(c, cd->replacement);
        if (!failed(s)) ++c.counted;
        return s;
    }
    static Status restored(Cursor &c, unsigned byte) {
        const std::uint32_t u = byte;
        return put_units(c, &u, 1);
    }
};

using Utf16leForm = UnitForm<2, false, false>;
using Utf16beForm = UnitForm<2, true, false>;
using Utf16Form = UnitForm<2, false, true>;
using Utf32beForm = UnitForm<4, true, false>;
using Utf32Form = UnitForm<4, false, true>;

// One byte per character: eucJP, PCK.
struct ByteForm {
    template <class Bound>
    static Status hex(Cursor &c, icv_state_t *cd, int byte, int kind) {
        if (c.outleft >= kHexTextChars && cd->esc_hist == nullptr) {
            const auto text = hex_text(byte, kind);
            for (std::size_t i = 0; i < kHexTextChars; ++i)
                c.out[i] = static_cast<char>(text[i]);
            c.out += kHexTextChars;
            c.outleft -= kHexTextChars;
            return Status::done;
        }
        return write_hex_text<Bound>(c, cd, byte, kind, [](Cursor &k, unsigned ch) {
            return put_byte(k.out, k.outleft, ch);
        });
    }
    // The replacement's bytes, most significant first, as many as it needs.
    template <class Bound>
    static Status invalid(Cursor &c, icv_state_t *cd) {
        const std::uint32_t v = cd->replacement;
        const unsigned char bytes[3] = {static_cast<unsigned char>(v >> 16),
                                        static_cast<unsigned char>(v >> 8),
                                        static_cast<unsigned char>(v)};
        const std::size_t n = v <= 0xFFu ? 1 : v <= 0xFFFFu ? 2 : 3;
        if (!put_bytes(c.out, c.outleft, bytes + (3 - n), n)) return Status::too_big;
        ++c.counted;
        return Status::done;
    }
    static Status restored(Cursor &c, unsigned byte) {
        return put_byte(c.out, c.outleft, byte) ? Status::done : Status::too_big;
    }
    static Status substitute(Cursor &c, icv_state_t *) {
        return counted_question_mark<ByteForm>(c);
    }
};

// ISO-2022-JP: single-byte text under ESC ( J, never replayed, since the
// output carries designations of its own.  The Cursor's shift follows what
// was designated; the loop keeps it, the exported writers do not.
struct Iso2022jpForm {
    template <class Bound>
    static Status hex(Cursor &c, icv_state_t *cd, int byte, int kind) {
        (void)cd;
        if (c.shift != kShiftAscii) {
            if (!put_bytes(c.out, c.outleft, kDesignateRoman, sizeof kDesignateRoman))
                return Status::too_big;
            c.shift = kShiftRoman;
        }
        const auto text = hex_text(byte, kind);
        if (!put_bytes(c.out, c.outleft, text.data(), text.size())) return Status::too_big;
        return Status::done;
    }
    template <class Bound>
    static Status invalid(Cursor &c, icv_state_t *cd) {
        const std::uint32_t v = cd->replacement;
        if (v <= 0x7Eu) {
            if (c.shift != kShiftAscii) {
                if (!put_bytes(c.out, c.outleft, kDesignateRoman, sizeof kDesignateRoman))
                    return Status::too_big;
                c.shift = kShiftRoman;
            }
            if (!put_byte(c.out, c.outleft, v)) return Status::too_big;
        } else if (v >= 0x100u) {
            if (c.shift != kShiftJisX0208) {
                if (!put_bytes(c.out, c.outleft, kDesignateJisX0208, sizeof kDesignateJisX0208))
                    return Status::too_big;
                c.shift = kShiftJisX0208;
            }
            if (!put_byte(c.out, c.outleft, v >> 8) || !put_byte(c.out, c.outleft, v))
                return Status::too_big;
        }
        // 0x7F-0xFF has no ISO-2022-JP form: nothing is written.
        ++c.counted;
        return Status::done;
    }
    // The byte itself, in ASCII so that no two-byte set swallows it.
    static Status restored(Cursor &c, unsigned byte) {
        if (c.shift != kShiftAscii) {
            if (!put_bytes(c.out, c.outleft, kDesignateAscii, sizeof kDesignateAscii))
                return Status::too_big;
            c.shift = kShiftAscii;
        }
        return put_byte(c.out, c.outleft, byte) ? Status::done : Status::too_big;
    }
    static Status substitute(Cursor &c, icv_state_t *) {
        return counted_question_mark<Iso2022jpForm>(c);
    }
};

// UTF-8: the text is ASCII, one byte per character.
struct Utf8Form {
    template <class Bound>
    static Status hex(Cursor &c, icv_state_t *cd, int byte, int kind) {
        return write_hex_text<Bound>(c, cd, byte, kind, [](Cursor &k, unsigned ch) {
            return write_utf8(k, ch) == Status::done;
        });
    }
    // A U+FFFD replacement is itself a non-identical conversion, handed to
    // the policy when one is chosen; write_utf8 counts it otherwise, and
    // when the policy has nothing else to write for it.
    template <class Bound>
    static Status invalid(Cursor &c, icv_state_t *cd) {
        if ((cd->flags & BHV_NONID_POLICIES) != 0 && cd->replacement == kReplacementChar)
            return non_identical<Bound>(c, cd, 1, substitute);
        return write_utf8(c, cd->replacement);
    }
    static Status substitute(Cursor &c, icv_state_t *) { return write_utf8(c, kReplacementChar); }
    static Status restored(Cursor &c, unsigned byte) {
        return put_byte(c.out, c.outleft, byte) ? Status::done : Status::too_big;
    }
};

} // namespace tov

#endif // ICV_KIT_OUTPUT_FORMS_H
