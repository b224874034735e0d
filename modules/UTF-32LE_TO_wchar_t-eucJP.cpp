// UTF-32LE -> eucJP wide characters (process code of the eucJP locale).
//
// Each UTF-32 unit is read, looked up in the constant Unicode-to-EUC table and
// stored as one 4-byte eucwchar value, least significant byte first.  What
// happens to illegal, incomplete and unmapped input is the descriptor's
// behaviour flags' business (see the failure policies in common/).
#include "tov_iconv_internal.h"

#include "eucjp_fast_path.h"
#include "ucs2_to_euc16.inc"

namespace {

constexpr std::uint32_t kQuestionMark = 0x3F;

// EUC16 code of a code point up to U+FFFF, or 0xFFFF when it has none.
inline unsigned _tov_ucs2_to_euc16(std::uint32_t cp) {
    const std::uint16_t *block = _tov_tbl_ucs2_to_euc16_index[(cp >> 8) & 0xFF];
    return block != nullptr ? block[cp & 0xFF] : 0xFFFFu;
}

constexpr bool is_legal_unit(std::uint32_t u) {
    return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF;
}

void _icv_reset_unicode(icv_state_t *cd) {
    cd->little_endian = 1;
    cd->bom_done = 1;
    cd->replacement = kQuestionMark;
}

inline std::uint32_t load_unit(const char *p, const icv_state_t *cd) {
    return cd->little_endian != 0 ? tov::load_le32(p) : tov::load_be32(p);
}

// In this module's own output a restored byte is one eucwchar value (code
// set 0) so that every value after it stays aligned.
int restore_hex_in_conversion(char **inbuf, size_t *inbytesleft, char **outbuf,
                              size_t *outbytesleft, icv_state_t *cd) {
    return tov::restore_hex_units(inbuf, inbytesleft, outbuf, outbytesleft, 4,
                                  [cd](const char *p) { return load_unit(p, cd); });
}

bool decode_unicode(std::uint32_t unit, std::uint32_t &cp) {
    cp = unit;
    return is_legal_unit(unit);
}

// Reads one UTF-32 unit: 4 (a code point), 0 (consumed, nothing to convert)
// or -1 (errno set, cursors unchanged).
inline int read_unicode(std::uint32_t *cp, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft, icv_state_t *cd) {
    return tov::read_unit(cp, inbuf, inbytesleft, outbuf, outbytesleft, cd, decode_unicode,
                          restore_hex_in_conversion);
}

// ---- UTF-8 output, for converters of the family whose output is Unicode --------

int write_unicode(std::uint32_t cp, char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    unsigned char bytes[4];
    size_t length;
    if (cp <= 0x7F) {
        bytes[0] = static_cast<unsigned char>(cp);
        length = 1;
    } else if (cp <= 0x7FF) {
        bytes[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
        bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        length = 2;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        errno = EILSEQ;
        return -1;
    } else if (cp <= 0xFFFF) {
        bytes[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        length = 3;
    } else if (cp > 0x10FFFF) {
        errno = EILSEQ;
        return -1;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        length = 4;
    }
    char *out = *outbuf;
    size_t left = *outbytesleft;
    for (size_t i = 0; i < length; ++i)
        if (!tov::put_byte(out, left, bytes[i])) return -1;
    *outbuf = out;
    *outbytesleft = left;
    if (cp == 0xFFFD) ++cd->nonident_count;
    return static_cast<int>(length);
}

} // namespace

extern "C" {

TOV_EXPORT icv_state_t *_icv_open_attr(int flags, void *reserved) {
    (void)reserved;
    icv_state_t *cd = __icv_open_attr(flags);
    if (cd == ICV_OPEN_FAILED) return cd;
    _icv_reset_unicode(cd);
    return cd;
}

TOV_EXPORT int __restore_hex_ucs(char **inbuf, size_t *inbytesleft, char **outbuf,
                                 size_t *outbytesleft, icv_state_t *cd) {
    return tov::restore_hex_units(inbuf, inbytesleft, outbuf, outbytesleft, 1,
                                  [cd](const char *p) { return load_unit(p, cd); });
}

namespace {

// The conversion call.  Before each unit, `kernel` (if any) converts the run
// of simple units that follows in one go; the unit it stops at, and every
// unit when there is no kernel, takes the unit-by-unit road below.
inline size_t iconv_loop(eucjp_fast::Kernel kernel, icv_state_t *cd, char **inbuf,
                         size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
    constexpr auto kFailed = static_cast<size_t>(-1);
    if (inbuf == nullptr || *inbuf == nullptr) {
        _icv_reset_unicode(cd);
        return 0;
    }

    char *in = *inbuf;
    size_t inleft = *inbytesleft;
    char *out = *outbuf;
    size_t outleft = *outbytesleft;
    if (inleft == 0) return cd->nonident_count;

    const unsigned stops = eucjp_fast::stops_for(cd);
    const bool stop_at_nul = (stops & eucjp_fast::kStopNul) != 0;
    const bool nonid_policy = (cd->flags & BHV_NONID_POLICIES) != 0;
    auto commit = [&] {
        *inbuf = in;
        *inbytesleft = inleft;
        *outbuf = out;
        *outbytesleft = outleft;
    };

    for (;;) {
        if (kernel != nullptr) {
            const size_t done = kernel(in, out, (inleft < outleft ? inleft : outleft) / 4, stops);
            if (done != 0) {
                in += 4 * done;
                inleft -= 4 * done;
                out += 4 * done;
                outleft -= 4 * done;
                commit();
                if (inleft == 0) return cd->nonident_count;
            }
        }
        const size_t before = inleft;
        std::uint32_t cp;
        const int read = read_unicode(&cp, &in, &inleft, &out, &outleft, cd);
        if (read == -1) return kFailed;
        if (read == 4) {
            if (cp == 0 && stop_at_nul) return cd->nonident_count;
            const unsigned code = cp <= 0xFFFF ? _tov_ucs2_to_euc16(cp) : 0xFFFFu;
            if (code != 0xFFFFu) {
                if (!tov::put_le32(out, outleft, tov::euc16_to_eucwchar(code))) return kFailed;
            } else if (nonid_policy) {
                if (__icv_non_identical(&in, &out, &outleft, cd, static_cast<int>(before - inleft)) ==
                    -1)
                    return kFailed;
            } else if (cp <= 0xFFFF) {
                // Counted before room is tested: a retry after E2BIG counts it again.
                ++cd->nonident_count;
                if (!tov::put_le32(out, outleft, kQuestionMark)) return kFailed;
            } else {
                // Above U+FFFF the count follows the stored value.
                if (!tov::put_le32(out, outleft, kQuestionMark)) return kFailed;
                ++cd->nonident_count;
            }
        }
        commit();
        if (inleft == 0) return cd->nonident_count;
    }
}

} // namespace

TOV_EXPORT size_t _icv_iconv(icv_state_t *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft) {
    return iconv_loop(eucjp_fast::run, cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

TOV_EXPORT int __replace_hex_utf32(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                                   icv_state_t *cd, int kind) {
    return tov::write_hex_text(byte, inbuf, outbuf, outbytesleft, cd, kind,
                               [cd](char *&out, size_t &left, unsigned c) {
                                   return write_unicode(c, &out, &left, cd) != -1;
                               });
}

TOV_EXPORT int __replace_invalid_utf32(char **inbuf, char **outbuf, size_t *outbytesleft,
                                       icv_state_t *cd) {
    char *in = *inbuf;
    char *out = *outbuf;
    size_t left = *outbytesleft;
    if ((cd->flags & BHV_NONID_POLICIES) != 0 && cd->replacement == 0xFFFD) {
        // A U+FFFD replacement is itself a non-identical conversion.
        if (__icv_non_identical(&in, &out, &left, cd, 1) == -1) return -1;
    } else if (write_unicode(cd->replacement, &out, &left, cd) == -1) {
        return -1;
    }
    *outbuf = out;
    *outbytesleft = left;
    return 0;
}

} // extern "C"

#if defined(EUCJP_FAST_PATH_TESTING)
size_t eucjp_fast::iconv_with(eucjp_fast::Kernel kernel, icv_state_t *cd, char **inbuf,
                              size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
    return iconv_loop(kernel, cd, inbuf, inbytesleft, outbuf, outbytesleft);
}
#endif
