/*
 * icvhost: loads code-conversion modules by name and runs conversions
 * through them, in the manner of iconv(3).
 *
 * A conversion from FROM to TO is served by the module file
 * <FROM>_TO_<TO>.so in a module directory.  The directory is, in order:
 *   1. the moduledir argument, when it is not NULL;
 *   2. the environment variable ICV_MODULE_DIR, except in set-user-ID or
 *      set-group-ID processes, where it is ignored;
 *   3. the directory "icv" beside the installed libicvhost itself, so that
 *      an installed tree can be moved and a build tree works as it is.
 *
 * Code names are accepted only when made of ASCII letters, digits, '.', '_'
 * and '-', not beginning with '.', at most ICV_HOST_NAME_MAX bytes long and
 * not containing "_TO_"; so that every file name divides into its two names
 * one way only, a source name must not end in "_TO" nor a target name begin
 * with "TO_", and the file name must fit in NAME_MAX (255) bytes.  Any other
 * name fails with EINVAL before a file is touched.
 *
 * A module file is code that runs in the calling process, so it is used
 * only when it is a regular file that is not writable by anyone (world-
 * writable), held by a directory that is not writable by anyone, and reached
 * through a module directory that is not writable by anyone; a world-
 * writable directory with the sticky bit (such as /tmp) is accepted, but a
 * file in it must belong to root or to the process's effective user.
 * Group-writable files and directories are accepted.  A FIFO, device or
 * directory named like a module is refused without being opened.  The file
 * is opened without blocking, checked on its descriptor, and loaded through
 * that same descriptor (as /proc/self/fd/N), so a module cannot find
 * libraries of its own through $ORIGIN.  The host keeps that descriptor
 * (close-on-exec) while the module is loaded, and while the program itself
 * keeps the same file loaded after the last handle is closed.
 *
 * Descriptors, cursors, behaviour flags (BHV_*) and control requests (CTL_*)
 * are passed to the module unchanged; results and errno are the module's.
 * The flag and request constants come from <icv/icv_module.h>.
 *
 * Every function is thread-safe.  One handle must not be used by two
 * threads at once.  Each module file (one device and inode, whatever path,
 * symbolic or hard link names it) is loaded once per process, however many
 * handles use it, and unloaded when the last of them is closed.  While one
 * module loads, other threads open and close handles of modules already
 * loaded without waiting for it (only unloading waits, in the dynamic
 * loader).
 *
 * No C++ exception leaves the library.  Where the host itself cannot
 * allocate what a call needs, the call fails as its comment below says,
 * with errno ENOMEM, and leaves nothing behind: no handle, descriptor or
 * module reference; any other failure inside the host that C++ reports by
 * an exception gives EIO (or, from a lock the system refuses, that
 * error).  Functions that keep a message for icv_host_error() keep one for
 * these too.
 */
#ifndef ICV_ICVHOST_H
#define ICV_ICVHOST_H

#include <stddef.h>

#include <icv/icv_module.h>

#if defined(ICVHOST_BUILDING) && defined(__GNUC__)
#define ICVHOST_API __attribute__((visibility("default")))
#else
#define ICVHOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ICV_HOST_NAME_MAX 128

/* Name of the environment variable that overrides the module directory. */
#define ICV_HOST_MODULE_DIR_ENV "ICV_MODULE_DIR"

/* An open conversion: the module it runs in and the module's descriptor. */
typedef struct icv_host icv_host_t;

/*
 * Opens a conversion from fromcode to tocode, with behaviour flags 0
 * (icv_host_open) or the given flags.  Returns NULL on failure with errno:
 *   EINVAL   a code name is not acceptable, no module serves the pair, or
 *            the path of its file is too long;
 *   ENOEXEC  the module file is not a regular file, is truncated, cannot be
 *            loaded, lacks an entry point, or its _lib_version is not 1;
 *   EACCES   the module file, its directory or the module directory may
 *            be written by anyone (see above), or the file cannot be read;
 *   ENOMEM   out of memory, in the host or in the module;
 *   others   as the file system sets them while resolving the module's path
 *            (ELOOP, for one), or as the module's open sets them.
 * icv_host_error() then describes the failure.
 *
 * icv_host_open_options takes, beside the module's flags, options of the
 * host's own, never passed to the module (EINVAL for an unknown bit).
 * ICV_HOST_DROP_BOM: a byte-order mark at the start of the input of UTF-8,
 * UTF-16LE, UTF-16BE, UTF-32LE or UTF-32BE (after open and after each
 * reset) is dropped as a signature instead of converted as U+FEFF.  While
 * the bytes given are fewer than the mark and begin it, convert returns
 * (size_t)-1 with EINVAL, as for a cut character.  UTF-32 and UTF-16, whose
 * readers take the byte order from the mark, never convert it anyway.
 * Without the option a mark is the module's, as before: a character.
 */
#define ICV_HOST_DROP_BOM 0x1u
ICVHOST_API icv_host_t *icv_host_open(const char *tocode, const char *fromcode,
                                      const char *moduledir);
ICVHOST_API icv_host_t *icv_host_open_flags(const char *tocode, const char *fromcode,
                                            const char *moduledir, int flags);
ICVHOST_API icv_host_t *icv_host_open_options(const char *tocode, const char *fromcode,
                                              const char *moduledir, int flags, unsigned options);

/*
 * Converts, exactly as the module's _icv_iconv: inbuf NULL (or *inbuf NULL)
 * resets the stream.  Returns the module's count of non-identical
 * conversions since open, or (size_t)-1 with errno set (EILSEQ, EINVAL,
 * E2BIG).  A NULL handle gives (size_t)-1 with EBADF.  The host allocates
 * nothing here.
 */
ICVHOST_API size_t icv_host_convert(icv_host_t *h, char **inbuf, size_t *inbytesleft, char **outbuf,
                                    size_t *outbytesleft);

/*
 * Control request (CTL_*), passed to _icv_iconvctl.  NULL handle: -1, EBADF.
 * The host allocates nothing here.
 */
ICVHOST_API int icv_host_ctl(icv_host_t *h, int request, void *arg);

/*
 * Closes the handle; 0, or -1 with EBADF for a NULL handle.  It allocates
 * nothing, so closing cannot fail for want of memory.
 */
ICVHOST_API int icv_host_close(icv_host_t *h);

/*
 * One-shot conversion of a whole string through the module's
 * _icv_iconvstr.  *inlen ends as the input bytes not converted and *outlen
 * as the output bytes still free.  Returns the count of non-identical
 * conversions or (size_t)-1 with errno set (as icv_host_open when the
 * module cannot be had, ENOMEM when the host runs out of memory, otherwise
 * the module's).
 */
ICVHOST_API size_t icv_host_iconvstr(const char *tocode, const char *fromcode,
                                     const char *moduledir, char *inarray, size_t *inlen,
                                     char *outarray, size_t *outlen, int flags);

/*
 * Calls fn(fromcode, tocode, ctx) for each conversion found in the module
 * directory (chosen as for open), sorted by file name; a nonzero return
 * from fn stops the walk.  Returns the number of calls made, or -1 with
 * errno set when the directory cannot be read (EACCES when it is writable
 * by anyone without the sticky bit) or ENOMEM when the host runs out of
 * memory, even after some calls of fn.  Only files that open would accept by
 * name and by the checks of the file above are listed, without loading
 * them: names not <FROM>_TO_<TO>.so with acceptable code names, FIFOs,
 * devices, directories, dangling links and files that may not be trusted
 * are skipped.
 */
typedef int (*icv_host_list_fn)(const char *fromcode, const char *tocode, void *ctx);
ICVHOST_API int icv_host_list(const char *moduledir, icv_host_list_fn fn, void *ctx);

/*
 * Code names match without regard to case, and common aliases stand for
 * the family's codes (utf8 for UTF-8, EUC-JP for eucJP, SJIS and Shift_JIS
 * for PCK, UCS-4LE for UTF-32LE, ISO2022JP for ISO-2022-JP, ...): open,
 * and iconvstr resolve them first.  icv_host_canonical gives
 * the code name a name stands for (the name itself when it is none of the
 * family's); icv_host_aliases calls fn(alias, code, ctx) for every alias
 * and returns the number of calls (a nonzero return from fn stops it).
 */
ICVHOST_API const char *icv_host_canonical(const char *name);
typedef int (*icv_host_alias_fn)(const char *alias, const char *code, void *ctx);
ICVHOST_API int icv_host_aliases(icv_host_alias_fn fn, void *ctx);

/*
 * Kept for callers of earlier versions, which chained pairs that no module
 * served through UTF-32LE.  Every pair of the family is one module's now
 * (a chain could not carry the policies on the caller's own bytes), so
 * this calls fn for nothing and returns 0, or -1 as icv_host_list when the
 * module directory cannot be read (ENOMEM too).
 */
ICVHOST_API int icv_host_list_chains(const char *moduledir, icv_host_list_fn fn, void *ctx);

/*
 * The module directory that open would search with this moduledir
 * argument.  The string belongs to the library and stays valid until the
 * calling thread's next call of an icv_host function.  NULL with errno
 * ENOMEM when it cannot be allocated.
 */
ICVHOST_API const char *icv_host_moduledir(const char *moduledir);

/*
 * Description of the calling thread's last failure of open, one-shot
 * conversion or listing, or "" when the last of these calls succeeded.
 * Valid until the thread's next such call.
 */
ICVHOST_API const char *icv_host_error(void);

/* 1 when name is acceptable as a code name by itself, else 0. */
ICVHOST_API int icv_host_name_ok(const char *name);

/*
 * Guesses the code of the len bytes at buf, as a command that is given a
 * file of unknown code must.  The candidates are ASCII, UTF-8, UTF-16LE,
 * UTF-16BE, UTF-32LE, UTF-32BE, eucJP, PCK, CP932 and ISO-2022-JP; a code
 * whose byte rules the bytes break is never the answer, whether or not a
 * module for it is installed.  A leading byte-order mark names its
 * Unicode form when the rest is valid in it.  Otherwise, of the codes
 * still valid, the one whose reading looks most like Japanese text wins
 * (kana, common kanji and Japanese punctuation count for it; half-width
 * katakana, the vendor and user-defined rows, controls and characters text
 * seldom holds against it), judged on 64 KiB from the first byte that is
 * not plain ASCII.  PCK's bytes are named CP932 when they use the rows
 * where code page 932 has characters that Shift_JIS lacks (NEC row 13 at
 * 0x87, the NEC-selected IBM rows 0xED-0xEE, the IBM extensions
 * 0xFA-0xFC), as nkf does; the bytes are valid PCK all the same.
 *
 * flags: ICV_GUESS_HEAD when the bytes are only the head of the input, so
 * that a character cut at their end is no fault.
 *
 * Fills *g and returns 0; -1 with errno EINVAL when g is NULL, buf is NULL
 * with len > 0, or flags has an unknown bit.  The strings are the
 * library's, constant.  The guess reads every byte (the bytes past the
 * window only for the validity of the answer and its rival), allocates
 * nothing and keeps no state.
 */
#define ICV_GUESS_HEAD 0x1

/* Line ends seen, in icv_host_guess_t.line_ends. */
#define ICV_GUESS_LF 0x1
#define ICV_GUESS_CRLF 0x2
#define ICV_GUESS_CR 0x4

typedef struct icv_host_guess_result {
    const char *code;          /* "UTF-8", "eucJP", "UTF-16LE", "ASCII", ...; NULL: none fits */
    const char *also;          /* a weak answer: another code valid and nearly as likely */
    size_t bom;                /* bytes of a leading byte-order mark, 0 when none */
    int line_ends;             /* ICV_GUESS_* bits, in the code's units */
    const char *line_end_name; /* "LF", "CRLF", "CR", "mixed" or "none" */
} icv_host_guess_t;

ICVHOST_API int icv_host_guess(const void *buf, size_t len, int flags, icv_host_guess_t *g);

#ifdef __cplusplus
}
#endif

#endif /* ICV_ICVHOST_H */
