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
// U+10FFFF, refused before room is looked at.  U+FFFD counts as a
// non-identical conversion once written.
inline Status write_utf8(Cursor &c, std::uint32_t cp) {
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
    if (cp == kReplacementChar) ++c.counted;
    return Status::done;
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
