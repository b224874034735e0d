// Every ASCII kernel version against the plain one: the same length and
// output at any length, offset, stop set and room, nothing written past the
// room, and the twins that read the same values agreeing.
#include "kernels/ascii_kernels.h"

#include "../../support/units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Each shape: its kernel, the input it reads, and the width of a unit it
// writes.
enum class KernelInput { bytes, le_units, be_units, le16, be16 };
struct KernelShape {
    const char *name;
    tov::AsciiKernel tov::AsciiKernelVersion::*kernel;
    KernelInput input;
    std::size_t width;
};
constexpr KernelShape kKernelShapes[] = {
    {"copy", &tov::AsciiKernelVersion::copy, KernelInput::bytes, 1},
    {"widen", &tov::AsciiKernelVersion::widen, KernelInput::bytes, 4},
    {"narrow", &tov::AsciiKernelVersion::narrow, KernelInput::le_units, 1},
    {"units", &tov::AsciiKernelVersion::units, KernelInput::le_units, 4},
    {"narrow_be", &tov::AsciiKernelVersion::narrow_be, KernelInput::be_units, 1},
    {"units_be", &tov::AsciiKernelVersion::units_be, KernelInput::be_units, 4},
    {"widen16", &tov::AsciiKernelVersion::widen16, KernelInput::bytes, 2},
    {"widen16_be", &tov::AsciiKernelVersion::widen16_be, KernelInput::bytes, 2},
    {"widen_be", &tov::AsciiKernelVersion::widen_be, KernelInput::bytes, 4},
    {"narrow16", &tov::AsciiKernelVersion::narrow16, KernelInput::le16, 1},
    {"narrow16_be", &tov::AsciiKernelVersion::narrow16_be, KernelInput::be16, 1},
};

// Twins that read the same values: the second's plain kernel takes as many
// characters as the first's and writes the same units, their bytes
// reversed when `reversed` (a big-endian output).
struct KernelTwins {
    std::size_t first, second;
    bool reversed;
};
constexpr KernelTwins kKernelTwins[] = {
    {2, 4, false}, {3, 5, false}, {6, 7, true}, {1, 8, true}, {9, 10, false}, {2, 9, false},
};

TEST(AsciiKernels, EveryVersionAgreesWithThePlainOne) {
    tov::AsciiKernelVersion versions[tov::kAsciiKernelVersions];
    const std::size_t n = tov::ascii_kernel_versions(versions);
    ASSERT_GE(n, 1u);
    std::mt19937_64 rng(7);
    const unsigned char specials[] = {0, 'I', 'N', 0x1B, 0x80, 0xFF, 'A'};
    // What a special byte above 0x7F may become as a unit: itself, a kana,
    // units whose other byte order is ASCII, one with ASCII in its low byte.
    const std::uint32_t wide[] = {0x3042, 0x41000000, 0x1B000000, 0x00010041};
    const std::uint32_t wide16[] = {0x3042, 0x4100, 0x1B00, 0x0141};
    for (int trial = 0; trial < 3000; ++trial) {
        // Mostly ASCII, one special byte somewhere, at any length and offset.
        const std::size_t len = rng() % 300;
        Bytes bytes(len);
        for (auto &b : bytes)
            b = static_cast<unsigned char>('a' + rng() % 26);
        if (len != 0 && rng() % 4 != 0) bytes[rng() % len] = specials[rng() % sizeof specials];
        Bytes le_units, be_units, le16, be16;
        for (unsigned char b : bytes) {
            const bool is_wide = b >= 0x80 && rng() % 2;
            const std::uint32_t u = is_wide ? wide[rng() % std::size(wide)] : b;
            icvtest::put_le32(le_units, u);
            icvtest::put_be32(be_units, u);
            const std::uint32_t u16 = is_wide ? wide16[rng() % std::size(wide16)] : b;
            le16.insert(le16.end(),
                        {static_cast<unsigned char>(u16), static_cast<unsigned char>(u16 >> 8)});
            be16.insert(be16.end(),
                        {static_cast<unsigned char>(u16 >> 8), static_cast<unsigned char>(u16)});
        }
        const unsigned stops = static_cast<unsigned>(rng() % 8);
        const std::size_t room = rng() % 2 ? len * 4 + 8 : rng() % (len * 4 + 8);
        // Per shape, the plain version's length and output.
        std::vector<std::size_t> plain_got;
        std::vector<Bytes> plain_out;
        for (const KernelShape &shape : kKernelShapes) {
            const Bytes &in = shape.input == KernelInput::bytes      ? bytes
                              : shape.input == KernelInput::le_units ? le_units
                              : shape.input == KernelInput::be_units ? be_units
                              : shape.input == KernelInput::le16     ? le16
                                                                     : be16;
            for (std::size_t v = 0; v < n; ++v) {
                if (!versions[v].usable) continue;
                Bytes in_exact(in);
                Bytes out(room + 64, 0xEE);
                const std::size_t got = (versions[v].*shape.kernel)(
                    reinterpret_cast<const char *>(in_exact.data()), in_exact.size(),
                    reinterpret_cast<char *>(out.data()), room, stops);
                // Nothing past the room.
                for (std::size_t i = room; i < out.size(); ++i)
                    ASSERT_EQ(out[i], 0xEE) << versions[v].name << " " << shape.name;
                if (v == 0) {
                    plain_got.push_back(got);
                    plain_out.push_back(out);
                    continue;
                }
                ASSERT_EQ(got, plain_got.back())
                    << versions[v].name << " " << shape.name << " trial " << trial;
                ASSERT_TRUE(std::equal(out.begin(),
                                       out.begin() + static_cast<std::ptrdiff_t>(got * shape.width),
                                       plain_out.back().begin()))
                    << versions[v].name << " " << shape.name << " trial " << trial;
            }
        }
        for (const KernelTwins &t : kKernelTwins) {
            const std::size_t got = plain_got[t.second];
            const char *name = kKernelShapes[t.second].name;
            ASSERT_EQ(got, plain_got[t.first]) << name << " trial " << trial;
            const std::size_t width = kKernelShapes[t.second].width;
            for (std::size_t i = 0; i < got * width; ++i) {
                const std::size_t mirror = t.reversed ? i - i % width + (width - 1 - i % width) : i;
                ASSERT_EQ(plain_out[t.second][i], plain_out[t.first][mirror])
                    << name << " trial " << trial << " byte " << i;
            }
        }
    }
}

} // namespace
