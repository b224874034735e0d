/*
 * Helpers shared by the family of Japanese converters: failure policies,
 * hex and replacement writers for every output form, hex restoration, the
 * escape-sequence history and the wide-character codes.  Every module of
 * the family exports them with C linkage, beside the entry points of
 * <icv/icv_module.h>.
 */
#ifndef ICV_TOV_ICONV_H
#define ICV_TOV_ICONV_H

#include <icv/icv_module.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Descriptor allocation ------------------------------------------------ */

icv_state_t *__icv_open_attr(int flags);

/* ---- Failure policies ----------------------------------------------------- */

/* The offending bytes are the `count` bytes just before *inbuf. */
int __icv_illegal(char **inbuf, size_t *inbytesleft, char **outbuf,
                  size_t *outbytesleft, icv_state_t *cd, int count);
int __icv_non_identical(char **inbuf, char **outbuf, size_t *outbytesleft,
                        icv_state_t *cd, int count);
int __icv_invalid(char **inbuf, char **outbuf, size_t *outbytesleft,
                  icv_state_t *cd);

/* ---- Hex replacement text writers ----------------------------------------- */

int __replace_hex(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                  icv_state_t *cd, int kind);
int __replace_hex_wchar(int byte, char **inbuf, char **outbuf,
                        size_t *outbytesleft, icv_state_t *cd, int kind);
int __replace_hex_ascii(int byte, char **inbuf, char **outbuf,
                        size_t *outbytesleft, icv_state_t *cd, int kind);
int __replace_hex_iso2022jp(int byte, char **inbuf, char **outbuf,
                            size_t *outbytesleft, icv_state_t *cd, int kind);
int __replace_hex_utf32(int byte, char **inbuf, char **outbuf,
                        size_t *outbytesleft, icv_state_t *cd, int kind);

/* ---- Replacement character writers ---------------------------------------- */

int __replace_invalid(char **inbuf, char **outbuf, size_t *outbytesleft,
                      icv_state_t *cd);
int __replace_invalid_wchar(char **outbuf, size_t *outbytesleft,
                            icv_state_t *cd);
int __replace_invalid_ascii(char **outbuf, size_t *outbytesleft,
                            icv_state_t *cd);
int __replace_invalid_iso2022jp(char **outbuf, size_t *outbytesleft,
                                icv_state_t *cd);
int __replace_invalid_utf32(char **inbuf, char **outbuf, size_t *outbytesleft,
                            icv_state_t *cd);

/* ---- Hex restoration ---------------------------------------------------- */

/* Called with *inbuf just past the consumed first unit/byte of the text. */
int __restore_hex_ucs(char **inbuf, size_t *inbytesleft, char **outbuf,
                      size_t *outbytesleft, icv_state_t *cd);
int __restore_hex_wchar(char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft, icv_state_t *cd);
int __restore_hex_ascii(char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft, icv_state_t *cd);

/* ---- Escape-sequence history ---------------------------------------------- */

void __clearbuf(esc_hist_t *hist);
void __putbuf(esc_hist_t *hist, int byte);
int __cmpbuf(const esc_hist_t *hist, const unsigned char *seq, int len);
int __next_of_esc_seq(char **inbuf, char **outbuf, size_t *outbytesleft,
                      icv_state_t *cd, int kind);

/* ---- Wide-character codes ------------------------------------------------- */

int32_t __get_eucwchar(int codeset, int byte1, int byte2);
int __read_eucwchar(uint16_t *code, char **inbuf, size_t *inbytesleft,
                    char **outbuf, size_t *outbytesleft, icv_state_t *cd);
int32_t __get_pckwchar(uint32_t length, int byte1, int byte2);
int __read_pckwchar(uint16_t *code, char **inbuf, size_t *inbytesleft,
                    char **outbuf, size_t *outbytesleft, icv_state_t *cd);

#ifdef __cplusplus
}
#endif

#endif /* ICV_TOV_ICONV_H */
