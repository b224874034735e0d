// The header means the same record and entry points to C and C++ callers.
#include <icv/tov_iconv.h>

#include <gtest/gtest.h>

#include <cstddef>

extern "C" {
size_t icv_c_layout(size_t offsets[10]);
long icv_c_convert(uint32_t unit, uint32_t *value);
}

namespace {

TEST(CHeader, DescriptorLayoutAgrees) {
    size_t c[10] = {};
    const size_t size = icv_c_layout(c);
    EXPECT_EQ(size, sizeof(icv_state_t));
    const size_t cpp[10] = {
        offsetof(icv_state_t, shift_state),    offsetof(icv_state_t, aux_state),
        offsetof(icv_state_t, bom_done),       offsetof(icv_state_t, little_endian),
        offsetof(icv_state_t, nonident_count), offsetof(icv_state_t, flags),
        offsetof(icv_state_t, replacement),    offsetof(icv_state_t, trivial),
        offsetof(icv_state_t, str_mode),       offsetof(icv_state_t, esc_hist)};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(c[i], cpp[i]) << "field " << i;
    // Nine 32-bit fields in order, then the pointer.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(c[i], 4u * static_cast<size_t>(i));
}

TEST(CHeader, CCallerConverts) {
    uint32_t v = 0;
    EXPECT_EQ(icv_c_convert(0x3042, &v), 0);
    EXPECT_EQ(v, 0x30001222u);
    EXPECT_EQ(icv_c_convert(0x1F600, &v), 1);
    EXPECT_EQ(v, 0x3Fu);
}

} // namespace
