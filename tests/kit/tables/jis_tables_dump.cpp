// Writes every lookup of jis_tables.h over 0x0000-0xFFFF to a file, so that
// the peer and round-trip checks in family_tables_test.py judge the
// accessors the converters call rather than a model of them.
//
// Output: six arrays of 65,536 little-endian 32-bit values, in this order:
// ucs_to_euc16, euc16_to_ucs, ucs_to_sjis, sjis_to_ucs, ucs_to_cp932,
// cp932_to_ucs; then ucs_to_cp932 over 0x10000-0x10FFFF, where every code
// point is compared too.

#include "jis_tables.h"

#include <cstdint>
#include <cstdio>

namespace {

using Lookup = std::uint32_t (*)(std::uint32_t);

constexpr Lookup kLookups[] = {
    [](std::uint32_t v) -> std::uint32_t { return tov::ucs_to_euc16(v); },
    [](std::uint32_t v) -> std::uint32_t { return tov::euc16_to_ucs(v); },
    [](std::uint32_t v) -> std::uint32_t { return tov::ucs_to_sjis(v); },
    [](std::uint32_t v) -> std::uint32_t { return tov::sjis_to_ucs(v); },
    [](std::uint32_t v) -> std::uint32_t { return tov::ucs_to_cp932(v); },
    [](std::uint32_t v) -> std::uint32_t { return tov::cp932_to_ucs(v); },
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    for (const Lookup lookup : kLookups) {
        for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
            const std::uint32_t r = lookup(v);
            const unsigned char le[4] = {
                static_cast<unsigned char>(r), static_cast<unsigned char>(r >> 8),
                static_cast<unsigned char>(r >> 16), static_cast<unsigned char>(r >> 24)};
            if (std::fwrite(le, 1, sizeof le, out) != sizeof le) {
                std::perror(argv[1]);
                return 1;
            }
        }
    }
    for (std::uint32_t v = 0x10000; v <= 0x10FFFF; ++v) {
        const std::uint32_t r = tov::ucs_to_cp932(v);
        const unsigned char le[4] = {
            static_cast<unsigned char>(r), static_cast<unsigned char>(r >> 8),
            static_cast<unsigned char>(r >> 16), static_cast<unsigned char>(r >> 24)};
        if (std::fwrite(le, 1, sizeof le, out) != sizeof le) {
            std::perror(argv[1]);
            return 1;
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
