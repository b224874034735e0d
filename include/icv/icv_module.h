/*
 * The entry-point interface of a conversion module: the descriptor, the
 * behaviour flags, the control requests and the six entry points that a
 * host looks up in every module of the family.  Host users need nothing
 * else; converters include <icv/tov_iconv.h>, which adds the helpers the
 * family shares.
 *
 * Conventions:
 *  - Results are -1 on failure with errno set; open returns ICV_OPEN_FAILED.
 *  - Cursors (input position, input bytes left, output position, output
 *    bytes left) are passed by reference and written back only on success
 *    (_icv_iconv moves them up to the unit it failed on).  On failure
 *    bytes may already stand in the output buffer beyond the caller's
 *    output position; they are not output.
 *  - Values in the output stream are stored least significant byte first.
 *  - Every entry point that takes a descriptor, given ICV_OPEN_FAILED or
 *    NULL, sets errno to EBADF and returns its failure value (-1;
 *    _icv_close just returns), touching nothing else.  Any other pointer
 *    that is not a live descriptor (one already closed, say) is undefined
 *    behaviour.
 *  - Cursor references are the caller's: when a call takes input, inbuf,
 *    *inbuf, inbytesleft, outbuf, *outbuf and outbytesleft must be valid,
 *    and each count must not exceed the bytes behind its position.  None of
 *    this is checked.
 *  - Counting: a character is counted once, when its output is committed.
 *    A call that returns -1 counts nothing for the unit it failed on; only
 *    the units _icv_iconv committed before it keep their counts.
 */
#ifndef ICV_ICV_MODULE_H
#define ICV_ICV_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Escape-sequence history of a descriptor --------------------------- */

typedef struct esc_hist {
    unsigned char buf[8]; /* most recent input bytes, oldest first */
    signed char used;     /* bytes held, 0..8 */
} esc_hist_t;

/* ---- Conversion descriptor --------------------------------------------- */

typedef struct icv_state {
    int32_t shift_state;     /* ISO-2022-JP output: bits 0-7 the set (0 ASCII, 1 JIS X
                                0208, 2 JIS X 0201 Roman), bits 8-15 a held half-width
                                katakana, U+FF00 + that value (BHV_NONID_TRANSLIT) */
    int32_t aux_state;       /* reserved, always 0 */
    int32_t bom_done;        /* 1: byte order settled, no BOM looked for */
    int32_t little_endian;   /* 1: UTF-32 input is least significant byte first */
    uint32_t nonident_count; /* non-identical conversions since open; never cleared;
                                32 bits, so it wraps to 0 after 2^32 counts */
    int32_t flags;           /* behaviour flags (BHV_*) */
    uint32_t replacement;    /* replacement character in the output's form */
    int32_t trivial;         /* always 0 */
    int32_t str_mode;        /* 1 while serving _icv_iconvstr */
    esc_hist_t *esc_hist;    /* escape history, or NULL */
} icv_state_t;

/* Value returned by the open functions on failure: all bits set. */
#ifdef __cplusplus
#define ICV_OPEN_FAILED (reinterpret_cast<icv_state_t *>(static_cast<intptr_t>(-1)))
#else
#define ICV_OPEN_FAILED ((icv_state_t *)(intptr_t)-1)
#endif

/* ---- Behaviour flags ---------------------------------------------------- */

#define BHV_IGNORE_NUL 0x0001      /* one-shot conversion does not stop at U+0000 */
#define BHV_REPLACE_INVALID 0x0002 /* replace incomplete (and, last, illegal) input */
/* It acts on the end of each call's input: the stray bytes there are
 * replaced and consumed, so a caller feeding a stream in pieces that may
 * split a unit sets it for the last call only (CTL_SET_BEHAVIOR); set on an
 * earlier call, the split unit is replaced and every later unit misaligns.
 * An illegal unit it replaces becomes one replacement per byte of the
 * unit. */
#define BHV_ILSEQ_DISCARD 0x0100 /* drop illegal input */
#define BHV_ILSEQ_HEX 0x0200     /* write illegal bytes as "IL--XX" */
#define BHV_ILSEQ_UNHEX 0x0400   /* turn hex text in the input back into bytes */
#define BHV_NONID_DISCARD 0x0800 /* drop characters without identical mapping */
#define BHV_NONID_HEX 0x1000     /* write their bytes as "NI--XX" */
#define BHV_NONID_UNHEX 0x2000   /* turn "NI--" text back into bytes */
/* Hex text is restored only when all of it is in one call's input (six
 * units, 24 bytes, for 4-byte input); text split between calls stays text. */
#define BHV_NONID_TRANSLIT 0x4000 /* transliterate characters without a mapping */
/* A character without a mapping becomes the first of its transliterations
 * (the locale's rules and the Japanese ones: tables/translit.inc) whose
 * characters all map in the output, counted once; one with none goes on to
 * the other policy set (discard, hex, an escape) or gets the output's
 * usual substitute ('?', or U+FFFD in Unicode output), counted.  A
 * half-width katakana into an output without them becomes the full-width
 * one, composed with a voiced or semi-voiced mark that follows; when the
 * call's input ends after a katakana that could take one, the katakana is
 * held (consumed, shift_state bits 8-15) and written by the next call or by
 * the reset with an output buffer; a reset without one drops it. */
#define BHV_NONID_ESCAPE_U 0x8000        /* write "\uXXXX" / "\UXXXXXXXX" */
#define BHV_NONID_ESCAPE_XML 0x10000     /* write "&#xXXXX;" */
#define BHV_NONID_ESCAPE_XML_DEC 0x20000 /* write "&#NNNN;" */
#define BHV_NONID_ESCAPE_CPOINT 0x40000  /* write "{U+XXXX}" */
/* An escape names the code point of a character without a mapping (for
 * Japanese input, the character its code stands for) in ASCII text written
 * through the output form, counted once; it is not restored.  Digits are
 * uppercase hexadecimal: \u and four digits in the BMP, \U and eight above
 * it; at least four digits in the other hexadecimal forms.  A code without
 * a character (Japanese input into Unicode) has no code point to name and
 * gets the substitute.  BHV_NONID_DISCARD and BHV_NONID_HEX win over an
 * escape, and of two escape bits the lower; under BHV_NONID_TRANSLIT an
 * escape is written for what has no transliteration.  The exported
 * __icv_non_identical, which is not given the character, writes the
 * substitute under an escape bit. */

/* Flag groups tested together. */
#define BHV_ILSEQ_POLICIES 0x0302  /* does illegal input have a policy? */
#define BHV_RESTORE_FLAGS 0x2400   /* is hex text in the input looked for? */
#define BHV_NONID_ESCAPES 0x78000  /* is an escape chosen? */
#define BHV_NONID_POLICIES 0x7D800 /* does an unmapped character go to the policy? */
#define BHV_DISCARD_FLAGS 0x0900   /* is discarding on? */

/* ---- Kind flags of hex replacement text --------------------------------- */

#define HEX_NONID 0x01 /* "NI--" instead of "IL--" */
#define HEX_CONT 0x10  /* no escape-sequence replay */

/* ---- Control requests (_icv_iconvctl) ----------------------------------- */

/* arg points to an int for requests 1-7.  Any other request returns 0,
 * changes nothing and does not look at arg. */
#define CTL_GET_BEHAVIOR                                                                           \
    1                      /* arg receives flags; result is flags, so a word with
                              bit 31 set reads as -1 with errno unchanged */
#define CTL_GET_DISCARD 2  /* arg receives 0/1 */
#define CTL_GET_TRANSLIT 3 /* arg receives 0/1 */
#define CTL_SET_BEHAVIOR 4 /* flags = *arg */
#define CTL_SET_DISCARD 5  /* *arg != 0: flags = 0x0900; 0: clear 0x0900 */
#define CTL_SET_TRANSLIT 6 /* refused: -1, ENOTSUP */
#define CTL_GET_TRIVIAL 7  /* arg receives 0 */

/* ---- Entry points -------------------------------------------------------- */

/* Version of the entry-point interface: 1. */
extern const int32_t _lib_version;

/* A descriptor ready for conversion: the flags kept as given and the
 * converter's reset done (byte order, replacement character).  The call
 * for conversions; ICV_OPEN_FAILED with errno ENOMEM on failure. */
icv_state_t *_icv_open(void);
icv_state_t *_icv_open_attr(int flags, void *reserved);

/* Releases the descriptor.  Closing one twice, or using it afterwards, is
 * undefined behaviour. */
void _icv_close(icv_state_t *cd);

int _icv_iconvctl(icv_state_t *cd, int request, void *arg);

/* Converts the input and returns the descriptor's count (nonident_count,
 * widened: where size_t is 32 bits a count of 2^32 - 1 reads as failure), or
 * -1 with errno E2BIG, EILSEQ or EINVAL.  On failure the cursors stand at
 * the start of the unit that failed; the units before it stay converted
 * and keep their counts.  A null inbuf or *inbuf is a reset.
 * In place (*outbuf == *inbuf) the result is correct only while no unit's
 * output is longer than the unit: not with BHV_ILSEQ_HEX or BHV_NONID_HEX
 * (a six-character text per input byte), nor where BHV_REPLACE_INVALID
 * replaces an illegal unit (one replacement per byte). */
size_t _icv_iconv(icv_state_t *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                  size_t *outbytesleft);

/* Converts a whole string in a descriptor of its own, stopping at a NUL
 * character unless BHV_IGNORE_NUL, and ends it as a reset with an output
 * buffer does, whatever the outcome: ISO-2022-JP output returns to ASCII.
 * Of the flags only BHV_IGNORE_NUL and BHV_REPLACE_INVALID are honoured;
 * every other bit is dropped.  inlen and outlen must be valid; *inlen is
 * left as the bytes not converted, *outlen as the bytes still free.
 * Returns the string's count of non-identical conversions, or -1 with errno
 * EILSEQ or EINVAL (*inlen from the unit that failed) or E2BIG (*inlen from
 * the first unit not converted).  The output always holds a complete text:
 * when the text fits but its ending (ESC ( B) does not, the units at the
 * end whose output no longer fits together with it are given back, as if
 * the output had been that much shorter: -1, E2BIG, *inlen counting from
 * the first unit given back, the output the converted units followed by
 * their ending.  The caller can keep what was written and convert the rest
 * in another call.  A NUL stop or a failure after those units gives way to
 * this E2BIG. */
size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray, size_t *outlen, int flags);

#ifdef __cplusplus
}
#endif

#endif /* ICV_ICV_MODULE_H */
