// A conversion in two steps through a pivot: FROM -> UTF-32LE -> TO, for
// pairs that no module serves directly.  The first step takes the illegal-
// input, incomplete-input and restore policies, the second the policies for
// characters without a mapping; what a caller sees (cursors, errno, the
// count) is reported against the caller's own input and output, exactly as
// one module would: a unit is converted whole or left in the input.
#ifndef ICV_HOST_CHAIN_H
#define ICV_HOST_CHAIN_H

#include <icv/icv_module.h>

#include <cstddef>
#include <vector>

namespace icvhost {

using iconv_fn = std::size_t (*)(icv_state_t *, char **, std::size_t *, char **, std::size_t *);

// The code every chain goes through.
inline constexpr const char *kPivotCode = "UTF-32LE";

// The flags each step is opened with.
int first_step_flags(int flags);
int second_step_flags(int flags);

struct Chain {
    iconv_fn first = nullptr, second = nullptr;
    icv_state_t *cd1 = nullptr, *cd2 = nullptr;
    std::vector<char> pivot;
    // U+FFFD the first step wrote for a code without a character and the
    // second counted again: counted once.
    std::size_t recounted = 0;

    // Allocates the pivot, so that convert() needs no memory of its own.
    void prepare();

    // As _icv_iconv.
    std::size_t convert(char **inbuf, std::size_t *inbytesleft, char **outbuf,
                        std::size_t *outbytesleft);
};

} // namespace icvhost

#endif // ICV_HOST_CHAIN_H
