// Descriptor allocation.  A converter whose input carries escape sequences
// gets its history in the same block, so closing releases both at once.
#ifndef ICV_KIT_DESCRIPTOR_H
#define ICV_KIT_DESCRIPTOR_H

#include "core/escape_history.h"

#include <cstdlib>

namespace tov {

struct DescriptorWithHistory {
    icv_state_t state; // first, so the block and the descriptor share an address
    esc_hist_t history;
};

inline icv_state_t *allocate_descriptor(int flags, bool with_history) {
    const std::size_t size = with_history ? sizeof(DescriptorWithHistory) : sizeof(icv_state_t);
    void *block = std::malloc(size);
    if (block == nullptr) {
        errno = ENOMEM;
        return ICV_OPEN_FAILED;
    }
    auto *cd = static_cast<icv_state_t *>(block);
    *cd = icv_state_t{};
    cd->flags = flags;
    if (with_history) {
        auto *whole = static_cast<DescriptorWithHistory *>(block);
        clear_history(&whole->history);
        cd->esc_hist = &whole->history;
    }
    return cd;
}

// What iconv(3) does with (iconv_t)-1: no descriptor, EBADF.
inline bool is_bad_descriptor(const icv_state_t *cd) {
    return cd == nullptr || cd == ICV_OPEN_FAILED;
}

} // namespace tov

#endif // ICV_KIT_DESCRIPTOR_H
