/*
 * Helpers shared by the family of Japanese converters: failure policies,
 * hex and replacement writers for every output form, hex restoration, the
 * escape-sequence history and the wide-character codes.  Every module of
 * the family exports them with C linkage, beside the entry points of
 * <icv/icv_module.h>.
 *
 * Preconditions, none of them checked: the descriptor is a live one of this
 * module; every cursor reference a helper takes is non-null and its pointer
 * valid; no count exceeds the bytes behind its position.  Results: 0 (or
 * the value stated) on success, -1 with errno on failure, and then no
 * cursor is written back and nonident_count is as the call found it.  A
 * helper that writes a replacement counts it only once it is written.
 */
#ifndef ICV_TOV_ICONV_H
#define ICV_TOV_ICONV_H

#include <icv/icv_module.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Descriptor allocation ------------------------------------------------ */

/* Allocates a descriptor and stores the flags, nothing more: no converter
 * has reset it (replacement 0, no byte order settled).  _icv_open_attr is
 * the call for conversions. */
icv_state_t *__icv_open_attr(int flags);

/* ---- Failure policies ----------------------------------------------------- */

/* The offending bytes are the `count` bytes just before *inbuf; they must
 * be readable.  The input cursors are not moved.  __icv_non_identical
 * counts the character and drops it (BHV_NONID_DISCARD), writes its bytes
 * as "NI--XX" text (BHV_NONID_HEX), or otherwise (BHV_NONID_TRANSLIT: no
 * table yet) writes the module's usual substitute, '?' or U+FFFD. */
int __icv_illegal(char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft,
                  icv_state_t *cd, int count);
int __icv_non_identical(char **inbuf, char **outbuf, size_t *outbytesleft, icv_state_t *cd,
                        int count);
int __icv_invalid(char **inbuf, char **outbuf, size_t *outbytesleft, icv_state_t *cd);

/* ---- Hex replacement text writers ----------------------------------------- */

/* Each writes the whole text or, without room, nothing (-1, E2BIG). */

int __replace_hex(int byte, char **inbuf, char **outbuf, size_t *outbytesleft, icv_state_t *cd,
                  int kind);
int __replace_hex_wchar(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                        icv_state_t *cd, int kind);
int __replace_hex_ascii(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                        icv_state_t *cd, int kind);
int __replace_hex_iso2022jp(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                            icv_state_t *cd, int kind);
int __replace_hex_utf32(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                        icv_state_t *cd, int kind);

/* ---- Replacement character writers ---------------------------------------- */

int __replace_invalid(char **inbuf, char **outbuf, size_t *outbytesleft, icv_state_t *cd);
int __replace_invalid_wchar(char **outbuf, size_t *outbytesleft, icv_state_t *cd);
int __replace_invalid_ascii(char **outbuf, size_t *outbytesleft, icv_state_t *cd);
int __replace_invalid_iso2022jp(char **outbuf, size_t *outbytesleft, icv_state_t *cd);
int __replace_invalid_utf32(char **inbuf, char **outbuf, size_t *outbytesleft, icv_state_t *cd);

/* ---- Hex restoration ---------------------------------------------------- */

/* Called with *inbuf just past the consumed first character of the text
 * (4 bytes, 1 for __restore_hex_ascii), which must be readable there.  The
 * rest of a text is 20 bytes (5); with fewer counted by *inbytesleft the
 * result is 0 (no text) with nothing changed, and nothing past *inbuf +
 * *inbytesleft is read.  1: the byte it names is written as one raw byte
 * and the input moved past the text; 0: no text; -1 (E2BIG): no room.
 * The wide forms accept either prefix whatever the flags; byte input
 * restores "IL--" under BHV_ILSEQ_UNHEX and "NI--" under BHV_NONID_UNHEX. */
int __restore_hex_ucs(char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft,
                      icv_state_t *cd);
int __restore_hex_wchar(char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft,
                        icv_state_t *cd);
int __restore_hex_ascii(char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft,
                        icv_state_t *cd);

/* ---- Escape-sequence history ---------------------------------------------- */

/* hist must be valid, and for __putbuf and __cmpbuf hold a `used` of 0-8
 * (as __clearbuf leaves it); __cmpbuf reads `len` bytes of seq.
 * __next_of_esc_seq needs a descriptor with a history (esc_hist non-null). */

void __clearbuf(esc_hist_t *hist);
void __putbuf(esc_hist_t *hist, int byte);
int __cmpbuf(const esc_hist_t *hist, const unsigned char *seq, int len);
int __next_of_esc_seq(char **inbuf, char **outbuf, size_t *outbytesleft, icv_state_t *cd, int kind);

/* ---- Wide-character codes ------------------------------------------------- */

/* eucJP process code: code set 0 is the byte itself; code set 1 is
 * 0x30000000 | (byte1 & 0x7F) << 7 | (byte2 & 0x7F); code set 2 (JIS X 0201
 * katakana) 0x10000000 | (byte1 & 0x7F); code set 3 (JIS X 0212)
 * 0x20000000 | (byte1 & 0x7F) << 7 | (byte2 & 0x7F). */

int32_t __get_eucwchar(int codeset, int byte1, int byte2);
/* 4 with *code set when a code was read; 0 when the unit was consumed with
 * nothing to deliver (a policy took it, or hex text was restored); -1. */
int __read_eucwchar(uint16_t *code, char **inbuf, size_t *inbytesleft, char **outbuf,
                    size_t *outbytesleft, icv_state_t *cd);
int32_t __get_pckwchar(uint32_t length, int byte1, int byte2);
int __read_pckwchar(uint16_t *code, char **inbuf, size_t *inbytesleft, char **outbuf,
                    size_t *outbytesleft, icv_state_t *cd);

#ifdef __cplusplus
}
#endif

#endif /* ICV_TOV_ICONV_H */
