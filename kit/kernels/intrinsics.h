// The x86 intrinsics, for every file that writes vector code.  GCC 12 warns
// inside its own AVX-512 headers (their "undefined" source operands, false
// positives); the pragmas cover those header lines only.
#ifndef ICV_KIT_INTRINSICS_H
#define ICV_KIT_INTRINSICS_H

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

#endif // ICV_KIT_INTRINSICS_H
