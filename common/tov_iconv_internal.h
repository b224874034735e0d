// Internals shared by the sources of the converter family: byte access,
// output primitives, hex text and the reader skeleton.  Nothing here is
// exported; every function is inline and hidden.
#ifndef ICV_TOV_ICONV_INTERNAL_H
#define ICV_TOV_ICONV_INTERNAL_H

#include <icv/tov_iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#define TOV_EXPORT __attribute__((visibility("default")))

namespace tov {

inline const unsigned char *ubytes(const char *p) {
    return reinterpret_cast<const unsigned char *>(p);
}

// A 32-bit unit stored least significant byte first.
inline std::uint32_t load_le32(const char *p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline std::uint32_t load_be32(const char *p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

// Stores one byte if there is room; otherwise E2BIG.  Every writer of the
// family tests room byte by byte, so a value that does not fit may leave its
// leading bytes beyond the caller's output position (they are not output).
inline bool put_byte(char *&out, std::size_t &left, unsigned byte) {
    if (left == 0) {
        errno = E2BIG;
        return false;
    }
    *out++ = static_cast<char>(byte & 0xFFu);
    --left;
    return true;
}

// Stores a 32-bit value least significant byte first.
inline bool put_le32(char *&out, std::size_t &left, std::uint32_t v) {
    if (left >= 4) {
        out[0] = static_cast<char>(v & 0xFFu);
        out[1] = static_cast<char>((v >> 8) & 0xFFu);
        out[2] = static_cast<char>((v >> 16) & 0xFFu);
        out[3] = static_cast<char>(v >> 24);
        out += 4;
        left -= 4;
        return true;
    }
    for (int shift = 0; shift < 32; shift += 8)
        if (!put_byte(out, left, v >> shift)) return false;
    return true;
}

// ---- eucwchar values ------------------------------------------------------

constexpr std::int32_t compose_eucwchar(int codeset, unsigned b1, unsigned b2) {
    b1 &= 0xFFu;
    b2 &= 0xFFu;
    switch (codeset) {
    case 0:
        return static_cast<std::int32_t>(b1);
    case 1:
        return static_cast<std::int32_t>(0x30000000u | (b1 & 0x7Fu) << 7 | (b2 & 0x7Fu));
    case 2:
        return static_cast<std::int32_t>(0x10000000u | (b1 & 0x7Fu));
    default:
        return static_cast<std::int32_t>(0x20000000u | (b1 & 0x7Fu) << 7 | (b2 & 0x7Fu));
    }
}

// The EUC16 code's bits 0x8080 select the code set; 0xFFFF is never passed.
constexpr std::uint32_t euc16_to_eucwchar(unsigned code) {
    switch (code & 0x8080u) {
    case 0x0000u:
        return static_cast<std::uint32_t>(compose_eucwchar(0, code, 0));
    case 0x0080u:
        return static_cast<std::uint32_t>(compose_eucwchar(2, code, 0));
    case 0x8000u:
        return static_cast<std::uint32_t>(compose_eucwchar(3, code >> 8, code & 0x7Fu));
    default:
        return static_cast<std::uint32_t>(compose_eucwchar(1, code >> 8, code));
    }
}

// ---- Hex replacement text -------------------------------------------------

constexpr unsigned hex_digit(unsigned nibble) {
    return nibble < 10 ? 0x30u + nibble : 0x37u + nibble;
}

// Value of an uppercase hexadecimal digit, or -1.
constexpr int hex_value(std::uint32_t c) {
    if (c >= 0x30 && c <= 0x39) return static_cast<int>(c - 0x30);
    if (c >= 0x41 && c <= 0x46) return static_cast<int>(c - 0x37);
    return -1;
}

// "IL--XX" or "NI--XX": NI whenever the kind has a bit besides HEX_CONT.
constexpr std::array<unsigned char, 6> hex_text(int byte, int kind) {
    const bool nonid = (kind & ~HEX_CONT) != 0;
    const unsigned b = static_cast<unsigned>(byte) & 0xFFu;
    return {static_cast<unsigned char>(nonid ? 'N' : 'I'),
            static_cast<unsigned char>(nonid ? 'I' : 'L'),
            '-', '-',
            static_cast<unsigned char>(hex_digit(b >> 4)),
            static_cast<unsigned char>(hex_digit(b & 0xFu))};
}

// Writes a byte's hex text through `put` (one character per call), first
// replaying a just-seen escape sequence when the descriptor keeps a history.
// Commits nothing unless everything was written.
template <typename PutChar>
inline int write_hex_text(int byte, char **inbuf, char **outbuf, std::size_t *outbytesleft,
                          icv_state_t *cd, int kind, PutChar put) {
    char *in = *inbuf;
    char *out = *outbuf;
    std::size_t left = *outbytesleft;
    if (cd->esc_hist != nullptr && (kind & HEX_CONT) == 0) {
        if (__next_of_esc_seq(&in, &out, &left, cd, kind) == -1) return -1;
    }
    for (unsigned char c : hex_text(byte, kind))
        if (!put(out, left, c)) return -1;
    *outbuf = out;
    *outbytesleft = left;
    return 0;
}

// Recognises the six-unit hex text whose first unit (I or N) lies just before
// *inbuf and writes the byte it names as a `width`-byte little-endian value.
// Either prefix is accepted whichever restore flag the caller tested.
template <typename Load>
inline int restore_hex_units(char **inbuf, std::size_t *inbytesleft, char **outbuf,
                             std::size_t *outbytesleft, std::size_t width, Load load) {
    const char *p = *inbuf - 4;
    const std::uint32_t u0 = load(p), u1 = load(p + 4), u2 = load(p + 8), u3 = load(p + 12);
    const bool il = u0 == 'I' && u1 == 'L';
    const bool ni = u0 == 'N' && u1 == 'I';
    if (!(il || ni) || u2 != '-' || u3 != '-') return 0;
    const int hi = hex_value(load(p + 16));
    const int lo = hex_value(load(p + 20));
    if (hi < 0 || lo < 0) return 0;
    if (*outbytesleft < width) {
        errno = E2BIG;
        return -1;
    }
    char *out = *outbuf;
    std::size_t left = *outbytesleft;
    const auto byte = static_cast<std::uint32_t>(hi * 16 + lo);
    if (width == 4)
        put_le32(out, left, byte);
    else
        put_byte(out, left, byte);
    *outbuf = out;
    *outbytesleft = left;
    *inbuf += 20;
    *inbytesleft -= 20;
    return 1;
}

// Skeleton of the family's 4-byte-unit readers.  `decode(value, code)` tells
// whether the unit is legal and yields its code; `restore(...)` is the hex
// restoration for this input form.  Returns 4 (a code was read), 0 (input
// consumed, nothing to deliver) or -1 (errno set, cursors unchanged).
template <typename Code, typename Decode, typename Restore>
inline int read_unit(Code *code, char **inbuf, std::size_t *inbytesleft, char **outbuf,
                     std::size_t *outbytesleft, icv_state_t *cd, Decode decode,
                     Restore restore) {
    char *in = *inbuf;
    std::size_t inleft = *inbytesleft;
    char *out = *outbuf;
    std::size_t outleft = *outbytesleft;
    const std::size_t n = inleft;

    auto commit = [&] {
        *inbuf = in;
        *inbytesleft = inleft;
        *outbuf = out;
        *outbytesleft = outleft;
    };

    if (n < 4) {
        in += n;
        inleft = 0;
        if ((cd->flags & BHV_REPLACE_INVALID) == 0) {
            errno = EINVAL;
            return -1;
        }
        if (__icv_invalid(&in, &out, &outleft, cd) == -1) return -1;
        commit();
        return 0;
    }

    const std::uint32_t value = load_le32(in);
    in += 4;
    inleft -= 4;

    Code decoded{};
    if (!decode(value, decoded)) {
        errno = EILSEQ;
        if ((cd->flags & BHV_ILSEQ_POLICIES) == 0) return -1;
        if (__icv_illegal(&in, &inleft, &out, &outleft, cd, 4) == -1) return -1;
        commit();
        return 0;
    }

    if ((cd->flags & BHV_RESTORE_FLAGS) != 0 && n >= 24 && (value == 'I' || value == 'N')) {
        const int restored = restore(&in, &inleft, &out, &outleft, cd);
        if (restored == -1) return -1;
        if (restored == 1) {
            commit();
            return 0;
        }
    }

    *code = decoded;
    commit();
    return 4;
}

} // namespace tov

#endif // ICV_TOV_ICONV_INTERNAL_H
