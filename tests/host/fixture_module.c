/*
 * A stand-in conversion module for the host tests.  It copies input to
 * output and reports through fixture_* globals what the host handed it, so
 * that the tests can see that arguments and results pass unchanged.
 * The globals are written atomically: the thread test shares the module.
 * FIXTURE_OMIT_CTL leaves out an entry point; FIXTURE_VERSION sets
 * _lib_version; FIXTURE_GATE makes its loading wait for the test.
 */
#include <icv/tov_iconv.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#ifdef FIXTURE_GATE
#include <poll.h>
#include <unistd.h>
#endif

#ifndef FIXTURE_VERSION
#define FIXTURE_VERSION 1
#endif

#define EXPORT __attribute__((visibility("default")))

EXPORT const int32_t _lib_version = FIXTURE_VERSION;

/* What the last calls received. */
EXPORT int fixture_open_calls;
EXPORT int fixture_close_calls;
EXPORT int fixture_reset_calls;
EXPORT icv_state_t *fixture_last_cd;
EXPORT void *fixture_last_arg;
EXPORT int fixture_last_request;

#ifdef FIXTURE_GATE
/* 1: the test let the load go on; 2: it never did, and the wait gave up. */
EXPORT int fixture_gate_result;

/* Runs inside dlopen: says so on the descriptor named by
 * FIXTURE_GATE_ENTERED_FD, then waits for a byte on FIXTURE_GATE_RELEASE_FD.
 * The wait gives up after a minute so that a host that stops the test from
 * sending the byte fails instead of hanging. */
__attribute__((constructor)) static void fixture_gate(void) {
    const char *entered = getenv("FIXTURE_GATE_ENTERED_FD");
    const char *release = getenv("FIXTURE_GATE_RELEASE_FD");
    struct pollfd p;
    char c = 'C';
    if (entered == NULL || release == NULL) return;
    if (write(atoi(entered), &c, 1) != 1) return;
    p.fd = atoi(release);
    p.events = POLLIN;
    p.revents = 0;
    if (poll(&p, 1, 60000) == 1 && read(p.fd, &c, 1) == 1)
        fixture_gate_result = 1;
    else
        fixture_gate_result = 2;
}
#endif

/* Descriptors opened by _icv_open carry this flag word. */
#define FIXTURE_PLAIN_OPEN 0x7E570000

EXPORT icv_state_t *_icv_open_attr(int flags, void *reserved) {
    icv_state_t *cd;
    (void)reserved;
    if (flags == -2) { /* lets a test see a failing open */
        errno = ENOMEM;
        return ICV_OPEN_FAILED;
    }
    cd = calloc(1, sizeof *cd);
    if (cd == NULL) {
        errno = ENOMEM;
        return ICV_OPEN_FAILED;
    }
    cd->flags = flags;
    __atomic_add_fetch(&fixture_open_calls, 1, __ATOMIC_RELAXED);
    return cd;
}

EXPORT icv_state_t *_icv_open(void) { return _icv_open_attr(FIXTURE_PLAIN_OPEN, NULL); }

EXPORT void _icv_close(icv_state_t *cd) {
    __atomic_add_fetch(&fixture_close_calls, 1, __ATOMIC_RELAXED);
    free(cd);
}

#ifndef FIXTURE_OMIT_CTL
/* Answers with values derived from its arguments and sets errno, so that
 * any change on the way shows. */
EXPORT int _icv_iconvctl(icv_state_t *cd, int request, void *arg) {
    __atomic_store_n(&fixture_last_cd, cd, __ATOMIC_RELAXED);
    __atomic_store_n(&fixture_last_request, request, __ATOMIC_RELAXED);
    __atomic_store_n(&fixture_last_arg, arg, __ATOMIC_RELAXED);
    if (request == CTL_GET_BEHAVIOR) {
        *(int *)arg = cd->flags;
        return cd->flags;
    }
    errno = 1000 + request;
    return -request;
}
#endif

/* Copies as much as fits; E2BIG when not all of it did.  Returns the
 * number of bytes copied over the descriptor's life. */
EXPORT size_t _icv_iconv(icv_state_t *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                         size_t *outbytesleft) {
    size_t n;
    __atomic_store_n(&fixture_last_cd, cd, __ATOMIC_RELAXED);
    if (inbuf == NULL || *inbuf == NULL) {
        __atomic_add_fetch(&fixture_reset_calls, 1, __ATOMIC_RELAXED);
        return 0;
    }
    n = *inbytesleft < *outbytesleft ? *inbytesleft : *outbytesleft;
    memcpy(*outbuf, *inbuf, n);
    *inbuf += n;
    *inbytesleft -= n;
    *outbuf += n;
    *outbytesleft -= n;
    cd->nonident_count += (uint32_t)n;
    if (*inbytesleft > 0) {
        errno = E2BIG;
        return (size_t)-1;
    }
    return cd->nonident_count;
}

/* Copies and returns the flags it was given. */
EXPORT size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray, size_t *outlen,
                            int flags) {
    size_t n = *inlen < *outlen ? *inlen : *outlen;
    memcpy(outarray, inarray, n);
    *inlen -= n;
    *outlen -= n;
    errno = 2000;
    return (size_t)(unsigned)flags;
}
