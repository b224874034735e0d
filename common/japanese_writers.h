// Writers of the Japanese output forms.  Each takes the code its mapping
// gives (an EUC16 code for the eucJP forms and ISO-2022-JP, a Shift_JIS
// code for the PCK forms), tests room once for the whole character, and
// writes the question mark for a character without a mapping, counting it
// once written.
#ifndef ICV_COMMON_JAPANESE_WRITERS_H
#define ICV_COMMON_JAPANESE_WRITERS_H

#include "bytes.h"
#include "cursor.h"
#include "output_forms.h"

#include "ucs2_to_euc16.h"

namespace tov {

inline constexpr std::uint32_t kQuestionMark = 0x3F;

// The pckwchar value of a Shift_JIS code: single bytes as they are, lead
// and trail folded so that the two lead ranges follow without a gap.
constexpr std::uint32_t sjis_to_pckwchar(std::uint32_t sjis) {
    if (sjis < 0x100) return sjis;
    return sjis <= 0x9FFC ? sjis - 0x8040 : sjis - 0xC083;
}

template <class Self>
struct QuestionMarkByte {
    static Status put_unmapped(Cursor &c, icv_state_t *cd) {
        const Status s = Self::put(c, cd, kQuestionMark);
        if (!failed(s)) ++c.counted;
        return s;
    }
};

// eucJP wide characters: one 4-byte eucwchar value per character.
struct EucwcharWriter : QuestionMarkByte<EucwcharWriter> {
    static Status put(Cursor &c, icv_state_t *, std::uint32_t euc16) {
        return put_le32(c.out, c.outleft, euc16_to_eucwchar(euc16)) ? Status::done
                                                                    : Status::too_big;
    }
};

// PCK wide characters: one 4-byte pckwchar value per character.
struct PckwcharWriter : QuestionMarkByte<PckwcharWriter> {
    static Status put(Cursor &c, icv_state_t *, std::uint32_t sjis) {
        return put_le32(c.out, c.outleft, sjis_to_pckwchar(sjis)) ? Status::done
                                                                  : Status::too_big;
    }
};

inline Status put_exact(Cursor &c, const unsigned char *bytes, std::size_t n) {
    if (c.outleft < n) return Status::too_big;
    for (std::size_t i = 0; i < n; ++i) c.out[i] = static_cast<char>(bytes[i]);
    c.out += n;
    c.outleft -= n;
    return Status::done;
}

// eucJP bytes: SS2 before katakana, SS3 before JIS X 0212.
struct EucWriter : QuestionMarkByte<EucWriter> {
    static Status put(Cursor &c, icv_state_t *, std::uint32_t code) {
        unsigned char b[3];
        std::size_t n;
        switch (code & 0x8080u) {
        case 0x0000u:
            b[0] = static_cast<unsigned char>(code);
            n = 1;
            break;
        case 0x0080u:
            b[0] = 0x8E;
            b[1] = static_cast<unsigned char>(code);
            n = 2;
            break;
        case 0x8000u:
            b[0] = 0x8F;
            b[1] = static_cast<unsigned char>(code >> 8);
            b[2] = static_cast<unsigned char>(code | 0x80u);
            n = 3;
            break;
        default:
            b[0] = static_cast<unsigned char>(code >> 8);
            b[1] = static_cast<unsigned char>(code);
            n = 2;
            break;
        }
        return put_exact(c, b, n);
    }
};

// PCK (Shift_JIS) bytes.
struct PckWriter : QuestionMarkByte<PckWriter> {
    static Status put(Cursor &c, icv_state_t *, std::uint32_t sjis) {
        const unsigned char b[2] = {static_cast<unsigned char>(sjis >> 8),
                                    static_cast<unsigned char>(sjis)};
        return sjis < 0x100 ? put_exact(c, b + 1, 1) : put_exact(c, b, 2);
    }
};

// ISO-2022-JP: ASCII under ESC ( B, JIS X 0208 under ESC $ B; the
// designation in force travels in the Cursor and is committed with the
// unit.  The stream ends in ASCII: finish() is what a reset writes.
struct Iso2022jpWriter : QuestionMarkByte<Iso2022jpWriter> {
    static Status put(Cursor &c, icv_state_t *, std::uint32_t euc16) {
        unsigned char b[5];
        std::size_t n = 0;
        const bool ascii = euc16 < 0x80;
        const std::int32_t want = ascii ? kShiftAscii : kShiftJisX0208;
        if (c.shift != want) {
            const unsigned char *esc = ascii ? kDesignateAscii : kDesignateJisX0208;
            b[0] = esc[0];
            b[1] = esc[1];
            b[2] = esc[2];
            n = 3;
        }
        if (ascii) {
            b[n++] = static_cast<unsigned char>(euc16);
        } else {
            b[n++] = static_cast<unsigned char>((euc16 >> 8) & 0x7F);
            b[n++] = static_cast<unsigned char>(euc16 & 0x7F);
        }
        const Status s = put_exact(c, b, n);
        if (!failed(s)) c.shift = want;
        return s;
    }
    static Status finish(Cursor &c, icv_state_t *) {
        if (c.shift == kShiftAscii) return Status::done;
        const Status s = put_exact(c, kDesignateAscii, sizeof kDesignateAscii);
        if (!failed(s)) c.shift = kShiftAscii;
        return s;
    }
};

} // namespace tov

#endif // ICV_COMMON_JAPANESE_WRITERS_H
