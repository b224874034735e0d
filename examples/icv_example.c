/*
 * icv_example: converts a short UTF-32LE text to eucJP wide characters
 * through libicvhost and prints each value.
 *
 * Build against an installed icv:
 *   cc -o icv_example icv_example.c $(pkg-config --cflags --libs icv)
 */
#include <icv/icvhost.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    /* "日本語 A" and an emoji, which eucJP has no character for. */
    static const uint32_t text[] = {0x65E5, 0x672C, 0x8A9E, 0x0020, 0x0041, 0x1F600};
    unsigned char in[sizeof text];
    unsigned char out[8]; /* small on purpose: the loop below refills it */
    char *inp = (char *)in;
    size_t inleft = sizeof in;
    size_t count;
    size_t i;
    icv_host_t *cd;

    /* The module reads units least significant byte first. */
    for (i = 0; i < sizeof text / sizeof text[0]; i++) {
        in[4 * i] = (unsigned char)(text[i] & 0xFF);
        in[4 * i + 1] = (unsigned char)(text[i] >> 8 & 0xFF);
        in[4 * i + 2] = (unsigned char)(text[i] >> 16 & 0xFF);
        in[4 * i + 3] = (unsigned char)(text[i] >> 24 & 0xFF);
    }

    /* NULL: the module directory installed beside libicvhost. */
    cd = icv_host_open("wchar_t-eucJP", "UTF-32LE", NULL);
    if (cd == NULL) {
        fprintf(stderr, "icv_example: %s\n", icv_host_error());
        return 1;
    }

    for (;;) {
        char *outp = (char *)out;
        size_t outleft = sizeof out;
        size_t used;

        count = icv_host_convert(cd, &inp, &inleft, &outp, &outleft);
        used = sizeof out - outleft;
        /* Each value is four bytes, least significant first. */
        for (i = 0; i + 4 <= used; i += 4) {
            unsigned long v = (unsigned long)out[i] | (unsigned long)out[i + 1] << 8 |
                              (unsigned long)out[i + 2] << 16 | (unsigned long)out[i + 3] << 24;
            printf("0x%08lX\n", v);
        }
        if (count != (size_t)-1) break;
        if (errno != E2BIG) { /* EILSEQ: illegal input, EINVAL: incomplete */
            fprintf(stderr, "icv_example: conversion failed at byte %zu: %s\n",
                    (size_t)(inp - (char *)in), strerror(errno));
            icv_host_close(cd);
            return 1;
        }
        /* E2BIG: the output buffer is full; go on with a fresh one. */
    }

    /* End of the stream: back to the initial state. */
    icv_host_convert(cd, NULL, NULL, NULL, NULL);
    printf("%zu character(s) without an identical mapping\n", count);
    icv_host_close(cd);
    return 0;
}
