// Readers of the 4-byte input forms: UTF-32 (either byte order, or chosen
// by a byte-order mark), eucJP wide characters and PCK wide characters.
// Each yields the input's own code: a code point, an EUC16 code, or a
// Shift_JIS code.
#ifndef ICV_KIT_WIDE_READERS_H
#define ICV_KIT_WIDE_READERS_H

#include "core/code_rules.h"
#include "core/unit_reader.h"
#include "kernels/map_runs.h"
#include "kernels/transcode.h"

namespace tov {

inline std::uint32_t load_unit(const char *p, const icv_state_t *cd) {
    return cd->little_endian != 0 ? load_le32(p) : load_be32(p);
}

// UTF-32 units in the byte order the descriptor holds.  When the order is
// not yet settled (bom_done 0), a leading byte-order mark chooses it and
// is not converted; without one the order held stays.
template <class Bound, class Restore = Bound>
struct Utf32Reader {
    static constexpr std::size_t kAscii = 4;
    static bool ascii_ready(const icv_state_t *cd) { return cd->bom_done != 0; }
    // The byte order of the units once the order is settled.
    static bool ascii_little_endian(const icv_state_t *cd) { return cd->little_endian != 0; }
    static int run_input(const icv_state_t *cd) {
        if (cd->bom_done == 0) return -1;
        return static_cast<int>(cd->little_endian != 0 ? RunInput::le32 : RunInput::be32);
    }
    // The transcoding kernels' input shape, -1 while the order is not settled.
    static int transcode_input(const icv_state_t *cd) {
        if (cd->bom_done == 0) return -1;
        return static_cast<int>(cd->little_endian != 0 ? UnicodeShape::utf32le
                                                       : UnicodeShape::utf32be);
    }
    static std::size_t peek(const unsigned char *p, std::size_t left, const icv_state_t *cd,
                            std::uint32_t &cp) {
        if (left < 4 || cd->bom_done == 0) return 0;
        cp = load_unit(reinterpret_cast<const char *>(p), cd);
        return is_legal_unit(cp) ? 4 : 0;
    }
    static Status read(Cursor &c, icv_state_t *cd, std::uint32_t &cp) {
        if (cd->bom_done == 0 && c.inleft >= 4) {
            cd->bom_done = 1;
            const std::uint32_t be = load_be32(c.in);
            if (be == 0x0000FEFFu || be == 0xFFFE0000u) {
                cd->little_endian = be == 0xFFFE0000u ? 1 : 0;
                c.in += 4;
                c.inleft -= 4;
                return Status::skipped;
            }
        }
        return read_unit<Bound, Restore>(
            c, cd, cp, [cd](const char *p) { return load_unit(p, cd); },
            [](std::uint32_t u, std::uint32_t &out) {
                out = u;
                return is_legal_unit(u);
            });
    }
};

template <class Bound, class Restore = Bound>
struct EucwcharReader {
    static constexpr std::size_t kAscii = 4;
    static bool ascii_ready(const icv_state_t *) { return true; }
    static int run_input(const icv_state_t *) { return static_cast<int>(RunInput::eucwchar); }
    static std::size_t peek(const unsigned char *p, std::size_t left, const icv_state_t *,
                            std::uint32_t &code) {
        std::uint16_t v = 0;
        if (left < 4 || !decode_eucwchar(load_le32(reinterpret_cast<const char *>(p)), v)) return 0;
        code = v;
        return 4;
    }
    static Status read(Cursor &c, icv_state_t *cd, std::uint16_t &code) {
        return read_unit<Bound, Restore>(c, cd, code, load_le32, decode_eucwchar);
    }
    static Status read(Cursor &c, icv_state_t *cd, std::uint32_t &code) {
        std::uint16_t v = 0;
        const Status s = read(c, cd, v);
        code = v;
        return s;
    }
};

template <class Bound, class Restore = Bound>
struct PckwcharReader {
    static constexpr std::size_t kAscii = 4;
    static bool ascii_ready(const icv_state_t *) { return true; }
    static int run_input(const icv_state_t *) { return static_cast<int>(RunInput::pckwchar); }
    static std::size_t peek(const unsigned char *p, std::size_t left, const icv_state_t *,
                            std::uint32_t &code) {
        std::uint16_t v = 0;
        if (left < 4 || !decode_pckwchar(load_le32(reinterpret_cast<const char *>(p)), v)) return 0;
        code = v;
        return 4;
    }
    static Status read(Cursor &c, icv_state_t *cd, std::uint16_t &code) {
        return read_unit<Bound, Restore>(c, cd, code, load_le32, decode_pckwchar);
    }
    static Status read(Cursor &c, icv_state_t *cd, std::uint32_t &code) {
        std::uint16_t v = 0;
        const Status s = read(c, cd, v);
        code = v;
        return s;
    }
};

} // namespace tov

#endif // ICV_KIT_WIDE_READERS_H
