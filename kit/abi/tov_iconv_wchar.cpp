// Japanese wide-character codes shared by the converter family: eucJP and
// PCK process-code values, their readers, the wide-character writers and the
// wide-character-input hex restoration.
#include "core/binding.h"
#include "forms/wide_readers.h"

#include "ucs2_to_euc16.h"

#include <icv/tov_iconv.h>

using tov::at_edge;
using tov::Bound;
using tov::Cursor;

extern "C" {

// ---- eucJP wide characters ----------------------------------------------------

TOV_EXPORT std::int32_t __get_eucwchar(int codeset, int byte1, int byte2) {
    return tov::compose_eucwchar(codeset, static_cast<unsigned>(byte1),
                                 static_cast<unsigned>(byte2));
}

// Wide characters are always little-endian; a restored byte called for
// directly is one raw byte.
TOV_EXPORT int __restore_hex_wchar(char **inbuf, size_t *inbytesleft, char **outbuf,
                                   size_t *outbytesleft, icv_state_t *cd) {
    return at_edge(
        inbuf, inbytesleft, outbuf, outbytesleft, cd,
        [](Cursor &c) { return tov::restore_wide_hex<tov::ByteForm>(c, tov::load_le32); }, 1);
}

// Takes one 32-bit eucJP wide character from the input and hands back its 16-bit code. Success is
// a result of exactly 4. With any other result *code keeps what the caller had in it, so a caller
// must test the result before using the code.
TOV_EXPORT int __read_eucwchar(std::uint16_t *code, char **inbuf, size_t *inbytesleft,
                               char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    // The reader fills this local, so a value from a read that did not end in 4 never reaches the
    // caller.
    std::uint16_t read = 0;
    const int result = at_edge(
        inbuf, inbytesleft, outbuf, outbytesleft, cd,
        [&](Cursor &c) { return tov::EucwcharReader<Bound, tov::ByteForm>::read(c, cd, read); }, 4);
    if (result == 4) *code = read;
    return result;
}

// ---- PCK wide characters ------------------------------------------------------

TOV_EXPORT std::int32_t __get_pckwchar(std::uint32_t length, int byte1, int byte2) {
    // Masking undoes sign extension: a byte passed as a negative char, such as -127, becomes 0x81.
    const auto b1 = static_cast<std::uint32_t>(byte1) & 0xFF;
    const auto b2 = static_cast<std::uint32_t>(byte2) & 0xFF;
    // A length of 0 counts as 1, and byte2 is ignored; the byte is returned without a check.
    if (length <= 1) return static_cast<std::int32_t>(b1);
    const std::uint32_t sjis = b1 << 8 | b2;
    // Two ranges close up the gap between lead bytes 0x9F and 0xE0: 0x9FFC gives 0x1FBC and 0xE040
    // gives 0x1FBD, the next value. decode_pckwchar adds the same offsets back, so both must
    // change together. Only the whole value is tested here, not the trail byte: 0x8200 gives
    // 0x01C0, which decode_pckwchar refuses.
    if (sjis >= 0x8140 && sjis <= 0x9FFC) return static_cast<std::int32_t>(sjis - 0x8040);
    if (sjis >= 0xE040 && sjis <= 0xFCFC) return static_cast<std::int32_t>(sjis - 0xC083);
    return -1;
}

// Follows the same contract as __read_eucwchar: *code is set only when the result is 4.
TOV_EXPORT int __read_pckwchar(std::uint16_t *code, char **inbuf, size_t *inbytesleft,
                               char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    std::uint16_t read = 0;
    const int result = at_edge(
        inbuf, inbytesleft, outbuf, outbytesleft, cd,
        [&](Cursor &c) { return tov::PckwcharReader<Bound, tov::ByteForm>::read(c, cd, read); }, 4);
    if (result == 4) *code = read;
    return result;
}

// ---- Wide-character writers -----------------------------------------------------

TOV_EXPORT int __replace_hex_wchar(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                                   icv_state_t *cd, int kind) {
    // The byte goes on unmasked, unlike in __replace_hex, which cuts it to eight bits first.
    return at_edge(inbuf, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::WideForm::hex<Bound>(c, cd, byte, kind); });
}

TOV_EXPORT int __replace_invalid_wchar(char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    return at_edge(nullptr, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::WideForm::invalid<Bound>(c, cd); });
}

} // extern "C"
