// Japanese wide-character codes shared by the converter family: eucJP and
// PCK process-code values, their readers, the wide-character writers and the
// wide-character-input hex restoration.
#include "tov_iconv_internal.h"

extern "C" {

// ---- eucJP wide characters ----------------------------------------------------

TOV_EXPORT std::int32_t __get_eucwchar(int codeset, int byte1, int byte2) {
    return tov::compose_eucwchar(codeset, static_cast<unsigned>(byte1),
                                 static_cast<unsigned>(byte2));
}

TOV_EXPORT int __restore_hex_wchar(char **inbuf, size_t *inbytesleft, char **outbuf,
                                   size_t *outbytesleft, icv_state_t *cd) {
    (void)cd; // wide characters are always little-endian here
    return tov::restore_hex_units(inbuf, inbytesleft, outbuf, outbytesleft, 1, tov::load_le32);
}

namespace {

constexpr bool in_94(std::uint32_t field) { return field >= 0x21 && field <= 0x7E; }

// Checks an eucwchar value and forms its EUC16 code.  Bits 21-27 and 30-31
// take part only in code set 0's whole-value test.
bool decode_eucwchar(std::uint32_t v, std::uint16_t &code) {
    const std::uint32_t low = v & 0x7F;
    const std::uint32_t high = (v >> 7) & 0x7F;
    const std::uint32_t top = (v >> 14) & 0x7F;
    switch (v & 0x30000000u) {
    case 0x00000000u:
        if (high == 0 && top == 0) {
            code = static_cast<std::uint16_t>(low);
            return true;
        }
        if (v >= 0x80 && v <= 0xFF) { // an 8-bit single byte
            code = static_cast<std::uint16_t>(v | 0x1000);
            return true;
        }
        return false;
    case 0x30000000u:
        if (top != 0 || !in_94(high) || !in_94(low)) return false;
        code = static_cast<std::uint16_t>(0x8080 | high << 8 | low);
        return true;
    case 0x10000000u:
        if (high != 0 || top != 0 || !in_94(low)) return false;
        code = static_cast<std::uint16_t>(0x0080 | low);
        return true;
    default:
        if (top != 0 || !in_94(high) || !in_94(low)) return false;
        code = static_cast<std::uint16_t>(0x8000 | high << 8 | low);
        return true;
    }
}

// Checks a pckwchar value and forms its Shift_JIS code.  A value with bit 31
// set is no character at all, so it is illegal input.
bool decode_pckwchar(std::uint32_t v, std::uint16_t &code) {
    std::uint32_t sjis;
    if (v < 0x80 || (v >= 0xA1 && v <= 0xDF)) {
        code = static_cast<std::uint16_t>(v);
        return true;
    }
    if (v >= 0x0100 && v <= 0x1FBC)
        sjis = v + 0x8040;
    else if (v >= 0x1FBD && v <= 0x3C79)
        sjis = v + 0xC083;
    else
        return false;
    const std::uint32_t trail = sjis & 0xFF;
    if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))) return false;
    code = static_cast<std::uint16_t>(sjis);
    return true;
}

} // namespace

TOV_EXPORT int __read_eucwchar(std::uint16_t *code, char **inbuf, size_t *inbytesleft,
                               char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    return tov::read_unit(code, inbuf, inbytesleft, outbuf, outbytesleft, cd, decode_eucwchar,
                          __restore_hex_wchar);
}

// ---- PCK wide characters ------------------------------------------------------

TOV_EXPORT std::int32_t __get_pckwchar(std::uint32_t length, int byte1, int byte2) {
    const auto b1 = static_cast<std::uint32_t>(byte1) & 0xFF;
    const auto b2 = static_cast<std::uint32_t>(byte2) & 0xFF;
    if (length <= 1) return static_cast<std::int32_t>(b1);
    const std::uint32_t sjis = b1 << 8 | b2;
    if (sjis >= 0x8140 && sjis <= 0x9FFC) return static_cast<std::int32_t>(sjis - 0x8040);
    if (sjis >= 0xE040 && sjis <= 0xFCFC) return static_cast<std::int32_t>(sjis - 0xC083);
    return -1;
}

TOV_EXPORT int __read_pckwchar(std::uint16_t *code, char **inbuf, size_t *inbytesleft,
                               char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    return tov::read_unit(code, inbuf, inbytesleft, outbuf, outbytesleft, cd, decode_pckwchar,
                          __restore_hex_wchar);
}

// ---- Wide-character writers -----------------------------------------------------

TOV_EXPORT int __replace_hex_wchar(int byte, char **inbuf, char **outbuf,
                                   size_t *outbytesleft, icv_state_t *cd, int kind) {
    return tov::write_hex_text(byte, inbuf, outbuf, outbytesleft, cd, kind,
                               [](char *&out, size_t &left, unsigned c) {
                                   return tov::put_le32(out, left, c);
                               });
}

TOV_EXPORT int __replace_invalid_wchar(char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    ++cd->nonident_count; // counted even when there is no room
    char *out = *outbuf;
    size_t left = *outbytesleft;
    if (!tov::put_le32(out, left, cd->replacement)) return -1;
    *outbuf = out;
    *outbytesleft = left;
    return 0;
}

} // extern "C"
