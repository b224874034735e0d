// The guess of an input's code, for --guess and -f auto: a regular file is
// guessed from all its bytes, anything else from its head, which is kept
// so that the conversion still gets the whole input.
#ifndef ICV_CLI_ICVCONV_GUESS_H
#define ICV_CLI_ICVCONV_GUESS_H

#include <icv/icvhost.h>

#include <cstddef>
#include <string>
#include <vector>

namespace icvconv {

// Standard input, pipes and other inputs that cannot be read twice are
// guessed from their first kGuessHead bytes, read on up to kGuessHeadMax
// while all of it is plain ASCII (which every code reads alike).
inline constexpr std::size_t kGuessHead = 64 * 1024;
inline constexpr std::size_t kGuessHeadMax = 1024 * 1024;

struct Guessed {
    icv_host_guess_t g{};
    std::vector<char> head; // bytes read from the input for the guess, to convert first
};

// Guesses the input on fd from where it stands; false after a read error,
// with the message written.
bool guess_input(int fd, const std::string &name, Guessed &out);

// "eucJP (LF)", "UTF-8 (BOM) (CRLF)", "PCK (LF) (weak: eucJP also valid)".
std::string describe(const icv_host_guess_t &g);

} // namespace icvconv

#endif
