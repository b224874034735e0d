// Writers of the Japanese output forms.  Each takes the code its mapping
// gives (an EUC16 code for the eucJP forms and ISO-2022-JP, a Shift_JIS
// code for the PCK forms), tests room once for the whole character, and
// writes the question mark for a character without a mapping, counting it
// once written.
#ifndef ICV_KIT_JAPANESE_WRITERS_H
#define ICV_KIT_JAPANESE_WRITERS_H

#include "core/bytes.h"
#include "core/cursor.h"
#include "core/output_forms.h"

#include "ucs2_to_euc16.h"

namespace tov {

inline constexpr std::uint32_t kQuestionMark = 0x3F;

// The pckwchar value of a Shift_JIS code: single bytes as they are, lead
// and trail folded so that the two lead ranges follow without a gap.
constexpr std::uint32_t sjis_to_pckwchar(std::uint32_t sjis) {
    if (sjis < 0x100) return sjis;
    return sjis <= 0x9FFC ? sjis - 0x8040 : sjis - 0xC083;
}

// Fast-road helpers shared by the writers (see fast_run.h).
struct AsciiAsItself {
    static bool ascii_ready(std::int32_t) { return true; }
};

template <class Self>
struct QuestionMarkByte {
    static constexpr bool kEscapeIsNotText = false;
    static Status put_unmapped(Cursor &c, icv_state_t *cd) {
        const Status s = Self::put(c, cd, kQuestionMark);
        if (!failed(s)) ++c.counted;
        return s;
    }
};

// eucJP wide characters: one 4-byte eucwchar value per character.
struct EucwcharWriter : QuestionMarkByte<EucwcharWriter>, AsciiAsItself {
    static constexpr std::size_t kAsciiWidth = 4;
    static constexpr std::uint32_t value(std::uint32_t euc16) { return euc16_to_eucwchar(euc16); }
    static std::size_t poke(char *o, std::size_t left, std::int32_t &, std::uint32_t euc16) {
        if (left < 4) return 0;
        store_le32(o, euc16_to_eucwchar(euc16));
        return 4;
    }
    static Status put(Cursor &c, icv_state_t *, std::uint32_t euc16) {
        return put_le32(c.out, c.outleft, euc16_to_eucwchar(euc16)) ? Status::done
                                                                    : Status::too_big;
    }
};

// PCK wide characters: one 4-byte pckwchar value per character.
struct PckwcharWriter : QuestionMarkByte<PckwcharWriter>, AsciiAsItself {
    static constexpr std::size_t kAsciiWidth = 4;
    static constexpr std::uint32_t value(std::uint32_t sjis) { return sjis_to_pckwchar(sjis); }
    static std::size_t poke(char *o, std::size_t left, std::int32_t &, std::uint32_t sjis) {
        if (left < 4) return 0;
        store_le32(o, sjis_to_pckwchar(sjis));
        return 4;
    }
    static Status put(Cursor &c, icv_state_t *, std::uint32_t sjis) {
        return put_le32(c.out, c.outleft, sjis_to_pckwchar(sjis)) ? Status::done : Status::too_big;
    }
};

// Reserves room for a whole character: its bytes are then stored directly.
inline char *reserve(Cursor &c, std::size_t n) {
    if (c.outleft < n) return nullptr;
    char *o = c.out;
    c.out += n;
    c.outleft -= n;
    return o;
}

inline Status put_exact(Cursor &c, const unsigned char *bytes, std::size_t n) {
    char *o = reserve(c, n);
    if (o == nullptr) return Status::too_big;
    for (std::size_t i = 0; i < n; ++i)
        o[i] = static_cast<char>(bytes[i]);
    return Status::done;
}

// eucJP bytes: SS2 before katakana, SS3 before JIS X 0212.
struct EucWriter : QuestionMarkByte<EucWriter>, AsciiAsItself {
    static constexpr std::size_t kAsciiWidth = 1;
    // The bytes of a code, first in bits 0-7, and their number in bits 24-31.
    static constexpr std::uint32_t packed(std::uint32_t code) {
        switch (code & 0x8080u) {
        case 0x0000u:
            return 1u << 24 | code;
        case 0x0080u:
            return 2u << 24 | (code & 0xFFu) << 8 | 0x8Eu;
        case 0x8000u:
            return 3u << 24 | ((code & 0xFFu) | 0x80u) << 16 | (code >> 8) << 8 | 0x8Fu;
        default:
            return 2u << 24 | (code & 0xFFu) << 8 | code >> 8;
        }
    }
    static std::size_t poke(char *o, std::size_t left, std::int32_t &shift, std::uint32_t code) {
        Cursor c;
        c.out = o;
        c.outleft = left;
        c.shift = shift;
        return put(c, nullptr, code) == Status::done ? left - c.outleft : 0;
    }
    static Status put(Cursor &c, icv_state_t *, std::uint32_t code) {
        const unsigned set = code & 0x8080u;
        if (set == 0) {
            char *o = reserve(c, 1);
            if (o == nullptr) return Status::too_big;
            o[0] = static_cast<char>(code);
        } else if (set == 0x8080u) {
            char *o = reserve(c, 2);
            if (o == nullptr) return Status::too_big;
            o[0] = static_cast<char>(code >> 8);
            o[1] = static_cast<char>(code);
        } else if (set == 0x0080u) {
            char *o = reserve(c, 2);
            if (o == nullptr) return Status::too_big;
            o[0] = static_cast<char>(0x8E);
            o[1] = static_cast<char>(code);
        } else {
            char *o = reserve(c, 3);
            if (o == nullptr) return Status::too_big;
            o[0] = static_cast<char>(0x8F);
            o[1] = static_cast<char>(code >> 8);
            o[2] = static_cast<char>(code | 0x80u);
        }
        return Status::done;
    }
};

// PCK (Shift_JIS) bytes.
struct PckWriter : QuestionMarkByte<PckWriter>, AsciiAsItself {
    static constexpr std::size_t kAsciiWidth = 1;
    static constexpr std::uint32_t packed(std::uint32_t sjis) {
        return sjis < 0x100 ? 1u << 24 | sjis : 2u << 24 | (sjis & 0xFFu) << 8 | sjis >> 8;
    }
    static std::size_t poke(char *o, std::size_t left, std::int32_t &shift, std::uint32_t sjis) {
        Cursor c;
        c.out = o;
        c.outleft = left;
        c.shift = shift;
        return put(c, nullptr, sjis) == Status::done ? left - c.outleft : 0;
    }
    static Status put(Cursor &c, icv_state_t *, std::uint32_t sjis) {
        if (sjis < 0x100) {
            char *o = reserve(c, 1);
            if (o == nullptr) return Status::too_big;
            o[0] = static_cast<char>(sjis);
        } else {
            char *o = reserve(c, 2);
            if (o == nullptr) return Status::too_big;
            o[0] = static_cast<char>(sjis >> 8);
            o[1] = static_cast<char>(sjis);
        }
        return Status::done;
    }
};

// ISO-2022-JP: ASCII under ESC ( B, JIS X 0208 under ESC $ B; the
// designation in force travels in the Cursor and is committed with the
// unit.  The stream ends in ASCII: finish() is what a reset writes.
struct Iso2022jpWriter : QuestionMarkByte<Iso2022jpWriter> {
    static constexpr bool kEscapeIsNotText = true;
    // Lacks the half-width katakana, so transliteration may hold one back
    // for its voiced mark (forms/transliterate.h).
    static constexpr bool kHoldsKana = true;
    static constexpr std::size_t kAsciiWidth = 1;
    static bool ascii_ready(std::int32_t shift) { return shift == kShiftAscii; }
    // Within a JIS X 0208 designation, the run kernels write its two bytes.
    static bool run_ready(std::int32_t shift) { return shift == kShiftJisX0208; }
    static constexpr std::uint32_t run_entry(std::uint32_t euc16) {
        return euc16 < 0x80 ? 0 : 2u << 24 | (euc16 & 0x7Fu) << 8 | ((euc16 >> 8) & 0x7Fu);
    }
    static std::size_t poke(char *o, std::size_t left, std::int32_t &shift, std::uint32_t euc16) {
        Cursor c;
        c.out = o;
        c.outleft = left;
        c.shift = shift;
        if (put(c, nullptr, euc16) != Status::done) return 0;
        shift = c.shift;
        return left - c.outleft;
    }
    static Status put(Cursor &c, icv_state_t *, std::uint32_t euc16) {
        const bool ascii = euc16 < 0x80;
        const std::int32_t want = ascii ? kShiftAscii : kShiftJisX0208;
        const std::size_t esc = c.shift != want ? 3 : 0;
        char *o = reserve(c, esc + (ascii ? 1 : 2));
        if (o == nullptr) return Status::too_big;
        if (esc != 0) {
            const unsigned char *seq = ascii ? kDesignateAscii : kDesignateJisX0208;
            o[0] = static_cast<char>(seq[0]);
            o[1] = static_cast<char>(seq[1]);
            o[2] = static_cast<char>(seq[2]);
            o += 3;
            c.shift = want;
        }
        if (ascii) {
            o[0] = static_cast<char>(euc16);
        } else {
            o[0] = static_cast<char>((euc16 >> 8) & 0x7F);
            o[1] = static_cast<char>(euc16 & 0x7F);
        }
        return Status::done;
    }
    static Status finish(Cursor &c, icv_state_t *) {
        if (c.shift == kShiftAscii) return Status::done;
        const Status s = put_exact(c, kDesignateAscii, sizeof kDesignateAscii);
        if (!failed(s)) c.shift = kShiftAscii;
        return s;
    }
};

} // namespace tov

#endif // ICV_KIT_JAPANESE_WRITERS_H
