// Guessing an input's code (see the header).
#include "icvconv_guess.h"

#include "icvconv_messages.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace icvconv {
namespace {

// Guesses the code of an input and words the result. guess_input first tries to map a regular file
// and judge all of it from the current position; if that fails it reads a head into memory and
// judges that. Mapping leaves the file position alone and the head empty, while reading moves the
// position, so the bytes kept in the head have to be converted before the rest of the descriptor.
bool telling(const std::vector<char> &b) {
    return std::any_of(b.begin(), b.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || u == 0x1B || u == 0;
    });
}

// A regular file, mapped: every byte is seen and none is read twice into
// memory of ours.  False when it cannot be mapped (then it is read).
bool guess_mapped(int fd, Guessed &out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Fails on inputs that cannot seek; otherwise it gives the position without moving it.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || at > st.st_size) return false;
    const auto size = static_cast<size_t>(st.st_size);
    // With nothing left to read there is no map to make, and mmap refuses a length of zero.
    if (size == static_cast<size_t>(at)) return icv_host_guess(nullptr, 0, 0, &out.g) == 0;
    // The map starts at offset 0 because mmap wants a page-aligned offset; the position is added
    // to the pointer instead.
    void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return false;
    ::madvise(map, size, MADV_SEQUENTIAL);
    const int r = icv_host_guess(static_cast<const char *>(map) + at,
                                 size - static_cast<size_t>(at), 0, &out.g);
    ::munmap(map, size);
    return r == 0;
}

} // namespace

bool guess_input(int fd, const std::string &name, Guessed &out) {
    out.head.clear();
    if (guess_mapped(fd, out)) return true;
    bool end = false;
    // Short reads from a pipe are gathered up to 64 KiB. Beyond that, reading goes on only while
    // no byte is telling and the head is under 1 MiB.
    while (!end && (out.head.size() < kGuessHead ||
                    (out.head.size() < kGuessHeadMax && !telling(out.head)))) {
        const size_t had = out.head.size();
        out.head.resize(had + kGuessHead);
        ssize_t r;
        do
            r = ::read(fd, out.head.data() + had, kGuessHead);
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            // Saved first, since building the message may change errno.
            const int err = errno;
            message(name + ": read error: " + std::strerror(err));
            return false;
        }
        // Cuts the buffer back to what arrived; at end of input that removes the whole added
        // block.
        out.head.resize(had + static_cast<size_t>(r));
        end = r == 0;
    }
    // The end counts as seen only after a read of zero bytes, so a pipe holding exactly 64 KiB
    // with a telling byte is still guessed as a head.
    return icv_host_guess(out.head.data(), out.head.size(), end ? 0 : ICV_GUESS_HEAD, &out.g) == 0;
}

std::string describe(const icv_host_guess_t &g) {
    // Tested first, as a null code cannot be made into a string.
    if (g.code == nullptr) return "unknown (valid in none of the codes guessed)";
    std::string s = g.code;
    if (g.bom > 0) s += " (BOM)";
    const std::string ends = g.line_end_name;
    s += ends == "mixed"  ? " (mixed line ends)"
         : ends == "none" ? " (no line end)"
                          : " (" + ends + ")";
    if (g.also != nullptr) s += std::string(" (weak: ") + g.also + " also valid)";
    return s;
}

} // namespace icvconv
