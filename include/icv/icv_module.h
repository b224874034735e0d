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
 *    bytes left) are passed by reference and written back only on success.
 *    On failure bytes may already stand in the output buffer beyond the
 *    caller's output position; they are not output.
 *  - Values in the output stream are stored least significant byte first.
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
    int32_t shift_state;     /* ISO-2022-JP output: 0 single-byte set, 1 JIS X 0208 */
    int32_t aux_state;       /* reserved, always 0 */
    int32_t bom_done;        /* 1: byte order settled, no BOM looked for */
    int32_t little_endian;   /* 1: UTF-32 input is least significant byte first */
    uint32_t nonident_count; /* non-identical conversions since open; never cleared */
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

#define BHV_IGNORE_NUL      0x0001 /* one-shot conversion does not stop at U+0000 */
#define BHV_REPLACE_INVALID 0x0002 /* replace incomplete (and, last, illegal) input */
#define BHV_ILSEQ_DISCARD   0x0100 /* drop illegal input */
#define BHV_ILSEQ_HEX       0x0200 /* write illegal bytes as "IL--XX" */
#define BHV_ILSEQ_UNHEX     0x0400 /* turn hex text in the input back into bytes */
#define BHV_NONID_DISCARD   0x0800 /* drop characters without identical mapping */
#define BHV_NONID_HEX       0x1000 /* write their bytes as "NI--XX" */
#define BHV_NONID_UNHEX     0x2000 /* turn "NI--" text back into bytes */
#define BHV_NONID_TRANSLIT  0x4000 /* transliteration requested */

/* Flag groups tested together. */
#define BHV_ILSEQ_POLICIES  0x0302 /* does illegal input have a policy? */
#define BHV_RESTORE_FLAGS   0x2400 /* is hex text in the input looked for? */
#define BHV_NONID_POLICIES  0x5800 /* does an unmapped character go to the policy? */
#define BHV_DISCARD_FLAGS   0x0900 /* is discarding on? */

/* ---- Kind flags of hex replacement text --------------------------------- */

#define HEX_NONID 0x01 /* "NI--" instead of "IL--" */
#define HEX_CONT  0x10 /* no escape-sequence replay */

/* ---- Control requests (_icv_iconvctl) ----------------------------------- */

#define CTL_GET_BEHAVIOR 1 /* arg receives flags; result is flags */
#define CTL_GET_DISCARD  2 /* arg receives 0/1 */
#define CTL_GET_TRANSLIT 3 /* arg receives 0/1 */
#define CTL_SET_BEHAVIOR 4 /* flags = *arg */
#define CTL_SET_DISCARD  5 /* *arg != 0: flags = 0x0900; 0: clear 0x0900 */
#define CTL_SET_TRANSLIT 6 /* refused: -1, ENOTSUP */
#define CTL_GET_TRIVIAL  7 /* arg receives 0 */

/* ---- Entry points -------------------------------------------------------- */

/* Version of the entry-point interface: 1. */
extern const int32_t _lib_version;

icv_state_t *_icv_open(void);
icv_state_t *_icv_open_attr(int flags, void *reserved);
void _icv_close(icv_state_t *cd);
int _icv_iconvctl(icv_state_t *cd, int request, void *arg);
size_t _icv_iconv(icv_state_t *cd, char **inbuf, size_t *inbytesleft,
                  char **outbuf, size_t *outbytesleft);
size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray,
                     size_t *outlen, int flags);

#ifdef __cplusplus
}
#endif

#endif /* ICV_ICV_MODULE_H */
