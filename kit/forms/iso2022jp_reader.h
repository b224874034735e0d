// ISO-2022-JP input: designations switch the set that the bytes after them
// are read in; the set in force is the descriptor's aux_state.  Every input
// byte goes into the descriptor's escape history, the first byte of a unit
// before the unit is handled and the rest once it is committed, so that
// hex text of a failed byte replays the designation just before it.
//
// Codes yielded: EUC16 codes (ASCII, katakana as code set 2, JIS X 0208 as
// code set 1, JIS X 0212 as code set 3), JIS X 0201 Roman's two letters of
// its own as kRomanYen / kRomanOverline, and kJisX0213 for the characters
// of the JIS X 0213 planes, for which the family has no table.
#ifndef ICV_KIT_ISO2022JP_READER_H
#define ICV_KIT_ISO2022JP_READER_H

#include "forms/byte_readers.h"
#include "core/escape_history.h"

namespace tov {

enum : std::int32_t {
    kSetAscii = 0,
    kSetRoman,    // JIS X 0201 Roman
    kSetKatakana, // JIS X 0201 Katakana
    kSetJisX0208, // either edition
    kSetJisX0212,
    kSetJisX0213, // either plane
};

inline constexpr std::uint32_t kRomanYen = 0x1005C;
inline constexpr std::uint32_t kRomanOverline = 0x1007E;
inline constexpr std::uint32_t kJisX0213 = 0x20000;

inline constexpr unsigned char kEsc = 0x1B;

struct Designation {
    unsigned char bytes[4]; // after ESC
    std::uint8_t length;
    std::int32_t set; // -1: the announcer, which designates nothing
};

inline constexpr Designation kDesignations[] = {
    {{0x28, 0x42}, 2, kSetAscii},          // ESC ( B
    {{0x28, 0x4A}, 2, kSetRoman},          // ESC ( J
    {{0x28, 0x49}, 2, kSetKatakana},       // ESC ( I
    {{0x24, 0x40}, 2, kSetJisX0208},       // ESC $ @
    {{0x24, 0x42}, 2, kSetJisX0208},       // ESC $ B
    {{0x24, 0x28, 0x42}, 3, kSetJisX0208}, // ESC $ ( B
    {{0x24, 0x28, 0x44}, 3, kSetJisX0212}, // ESC $ ( D
    {{0x24, 0x28, 0x4F}, 3, kSetJisX0213}, // ESC $ ( O
    {{0x24, 0x28, 0x50}, 3, kSetJisX0213}, // ESC $ ( P
    {{0x24, 0x28, 0x51}, 3, kSetJisX0213}, // ESC $ ( Q
    {{0x26, 0x40}, 2, -1},                 // ESC & @, announces ESC $ B
};

inline void reset_iso2022jp_input(icv_state_t *cd) {
    cd->aux_state = kSetAscii;
    if (cd->esc_hist != nullptr) clear_history(cd->esc_hist);
}

template <class Bound, class Restore = Bound>
struct Iso2022jpReader {
    static constexpr std::size_t kAscii = 1;
    static bool ascii_ready(const icv_state_t *cd) { return cd->aux_state == kSetAscii; }
    // The run kernels follow ESC ( B, ESC $ B and ESC $ @ themselves, so a
    // run may cross designations: from ASCII or JIS X 0208, to either.
    static int run_input(const icv_state_t *cd) {
        if (cd->aux_state == kSetJisX0208) return static_cast<int>(RunInput::iso_2);
        return cd->aux_state == kSetAscii ? static_cast<int>(RunInput::iso_1) : -1;
    }
    static void run_ended(icv_state_t *cd, const MapRunDone &d) {
        cd->aux_state = d.two_byte ? kSetJisX0208 : kSetAscii;
    }
    // A whole designation at p: its length, with the set it designates in
    // force; 0 for anything else (a cut or unknown sequence takes the plain
    // road).
    static std::size_t designate(const unsigned char *p, std::size_t left, icv_state_t *cd) {
        for (const Designation &d : kDesignations) {
            if (left < 1u + d.length || std::memcmp(p + 1, d.bytes, d.length) != 0) continue;
            if (d.set >= 0) cd->aux_state = d.set;
            return 1u + d.length;
        }
        return 0;
    }

    // ASCII and the two-byte sets; Roman, katakana and anything odd take
    // the plain road.
    static std::size_t peek(const unsigned char *p, std::size_t left, const icv_state_t *cd,
                            std::uint32_t &code) {
        const unsigned b0 = p[0];
        if (b0 == kEsc || b0 >= 0x80) return 0;
        const std::int32_t set = cd->aux_state;
        if (set == kSetAscii) {
            code = b0;
            return 1;
        }
        if ((set != kSetJisX0208 && set != kSetJisX0212) || !in_range(b0, 0x21, 0x7E) || left < 2 ||
            !in_range(p[1], 0x21, 0x7E))
            return 0;
        code = (b0 << 8 | p[1]) | (set == kSetJisX0208 ? 0x8080u : 0x8000u);
        return 2;
    }
    // 1 for a byte with the high bit set, illegal in every set; 0 for
    // anything else, illegal input included, which the plain road reads.
    static std::size_t illegal(const unsigned char *p, std::size_t, const icv_state_t *) {
        return p[0] >= 0x80 ? 1 : 0;
    }
    // An escape sequence: done designating (skipped), illegal, or cut short.
    static Status read_escape(Cursor &c, icv_state_t *cd) {
        const unsigned char *p = ubytes(c.in);
        for (const Designation &d : kDesignations) {
            std::size_t i = 0;
            while (i < d.length && i + 1 < c.inleft && p[i + 1] == d.bytes[i])
                ++i;
            if (i == d.length) {
                if (d.set >= 0) cd->aux_state = d.set;
                c.in += 1 + d.length;
                c.inleft -= 1 + d.length;
                return Status::skipped;
            }
            if (i + 1 == c.inleft) return take_incomplete<Bound>(c, cd);
        }
        return take_illegal<Bound>(c, cd, 1);
    }

    static Status read(Cursor &c, icv_state_t *cd, std::uint32_t &code) {
        const unsigned char *p = ubytes(c.in);
        const unsigned b0 = p[0];
        put_history(cd->esc_hist, static_cast<unsigned char>(b0));
        if (b0 == kEsc) return read_escape(c, cd);
        if (b0 >= 0x80) return take_illegal<Bound>(c, cd, 1);
        const std::int32_t set = cd->aux_state;
        // Controls and space read as ASCII whatever the set.
        if (b0 <= 0x20 || b0 == 0x7F || set == kSetAscii || set == kSetRoman) {
            ++c.in;
            --c.inleft;
            if (set == kSetRoman && (b0 == 0x5C || b0 == 0x7E)) {
                code = b0 == 0x5C ? kRomanYen : kRomanOverline;
                return Status::done;
            }
            code = b0;
            return take_ascii<Restore>(c, cd, b0);
        }
        if (set == kSetKatakana) {
            if (b0 > 0x5F) return take_illegal<Bound>(c, cd, 1);
            ++c.in;
            --c.inleft;
            code = b0 | 0x80;
            return Status::done;
        }
        if (c.inleft < 2) return take_incomplete<Bound>(c, cd);
        const unsigned b1 = p[1];
        if (!in_range(b1, 0x21, 0x7E)) return take_illegal<Bound>(c, cd, 1);
        c.in += 2;
        c.inleft -= 2;
        if (set == kSetJisX0208)
            code = (b0 << 8 | b1) | 0x8080;
        else if (set == kSetJisX0212)
            code = (b0 << 8 | b1) | 0x8000;
        else
            code = kJisX0213 | b0 << 8 | b1;
        return Status::done;
    }

    // The bytes of a committed unit after its first, into the history.
    static void settle(icv_state_t *cd, const char *from, const char *to) {
        for (const char *q = from + 1; q < to; ++q)
            put_history(cd->esc_hist, static_cast<unsigned char>(*q));
    }
};

} // namespace tov

#endif // ICV_KIT_ISO2022JP_READER_H
