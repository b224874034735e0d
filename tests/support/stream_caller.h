// The streaming caller of the suites and the fuzz harnesses: the loop that
// feeds a conversion call piece by piece as a host does.  An incomplete
// character cut by the end of the input given so far (EINVAL) goes in front
// of the next piece; an illegal unit (EILSEQ) is stepped over or ends the
// stream; E2BIG is answered with another call, the room chosen by the
// caller's own rule; the stream ends with the reset call.  It depends on
// nothing but the standard library, so that fuzz/ (built without GoogleTest)
// includes it too: what each caller checks of a call it checks in on_call.
//
// Every call is handed its input in a block of exactly the bytes given and
// its output in a block of exactly the room, both placed where one
// contiguous buffer of the caller's would put them (so that the alignment
// moves as the stream does), each followed by a guard: a write past the
// room shows in guard_intact, and under AddressSanitizer any access past
// either block is a report.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ICVTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ICVTEST_ASAN 1
#endif
#endif
#ifdef ICVTEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace icvtest::streaming {

using Bytes = std::vector<unsigned char>;

inline constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

// A block of `size` usable bytes at `skew` bytes past a 64-byte boundary,
// with guards on both sides.
class GuardedBlock {
  public:
    static constexpr std::size_t kGuard = 64;
    static constexpr unsigned char kFill = 0xEE;

    GuardedBlock(std::size_t size, std::size_t skew)
        : size_(size), total_(63 + skew % 64 + size + kGuard), base_(new unsigned char[total_]) {
        const auto at = reinterpret_cast<std::uintptr_t>(base_);
        data_ = base_ + ((64 - at % 64) % 64 + skew % 64);
        std::memset(data_ + size_, kFill, kGuard);
#ifdef ICVTEST_ASAN
        ASAN_POISON_MEMORY_REGION(base_, total_);
        ASAN_UNPOISON_MEMORY_REGION(data_, size_);
#endif
    }
    ~GuardedBlock() {
#ifdef ICVTEST_ASAN
        ASAN_UNPOISON_MEMORY_REGION(base_, total_);
#endif
        delete[] base_;
    }
    GuardedBlock(const GuardedBlock &) = delete;
    GuardedBlock &operator=(const GuardedBlock &) = delete;

    unsigned char *data() const { return data_; }
    std::size_t size() const { return size_; }
    bool guard_intact() const {
        static constexpr auto kFilled = [] {
            std::array<unsigned char, kGuard> a{};
            a.fill(kFill);
            return a;
        }();
#ifdef ICVTEST_ASAN
        ASAN_UNPOISON_MEMORY_REGION(data_ + size_, kGuard);
#endif
        const bool intact = std::memcmp(data_ + size_, kFilled.data(), kGuard) == 0;
#ifdef ICVTEST_ASAN
        ASAN_POISON_MEMORY_REGION(data_ + size_, kGuard);
#endif
        return intact;
    }

  private:
    std::size_t size_, total_;
    unsigned char *base_, *data_;
};

// What the room rule knows when it chooses the room of the next call.
struct RoomAsk {
    std::size_t pending = 0;  // input bytes the call is handed (0 for the reset)
    std::size_t previous = 0; // room of the previous call, 0 before the first
    std::size_t left = 0;     // room the previous call left unused
    int last_err = 0;         // errno of the previous call, 0 after a success
    int e2big_in_a_row = 0;   // E2BIG answers since the last other one
    bool stuck = false;       // the previous call was E2BIG without consuming or writing
    bool reset = false;       // the room is for the closing reset
};

// One call as the caller saw it, handed to on_call.
struct CallView {
    bool reset = false;     // the closing reset (no input)
    std::size_t offset = 0; // stream offset of the first input byte handed over
    const unsigned char *in = nullptr;
    std::size_t given = 0; // input bytes handed over
    std::size_t room = 0;
    std::size_t ret = 0;
    int err = 0; // errno after a failed call, 0 after a success
    std::size_t consumed = 0, written = 0;
    const unsigned char *out = nullptr; // the bytes written
    // The positions moved by what the counts lost, within the blocks.
    bool cursors_agree = true;
    bool guard_intact = true; // nothing written past the room
    bool input_intact = true; // the input bytes unchanged
    bool failed() const { return ret == kFailed; }
};

struct Failure {
    std::size_t offset;
    int err;
    bool operator==(const Failure &) const = default;
};

struct Stream {
    Bytes out;                     // everything written, the reset's output included
    std::size_t ret = 0;           // result of the last successful conversion call
    bool converted = false;        // some conversion call succeeded
    std::vector<Failure> failures; // EILSEQ, and EINVAL at the very end
    std::size_t tail = 0;          // bytes of an incomplete character left at the end
    std::size_t calls = 0;         // conversion calls, the reset's not included
    std::size_t e2big = 0;         // E2BIG answers
    std::size_t carries = 0;       // calls that ended inside a character before the end
    bool early_success = false;    // a success left input (a one-shot NUL stop)
    bool stopped = false;          // ended by on_call or OnIllegal::Stop
    bool gave_up = false;          // no progress after max_stuck E2BIG answers
    int unexpected_err = 0;        // an errno no conversion call may give
    bool reset_ok = true;          // the reset succeeded (or was not asked for)
    // The stream ran to its end with nothing a module must not do.
    bool clean() const { return !early_success && !gave_up && unexpected_err == 0 && reset_ok; }
};

enum class OnIllegal {
    Skip, // step over `skip` bytes (or what is left) and go on
    Stop, // end the stream at the illegal unit
};

struct Options {
    // New input bytes for the next piece, from the bytes fed so far and
    // those not yet fed; 0 or more than is left: all that is left.
    // Unset: the whole input at once.
    std::function<std::size_t(std::size_t fed, std::size_t left)> piece;
    // A piece before every call while input is left, not only when the
    // input given so far is used up or ends inside a character.
    bool feed_every_call = false;
    // Room of each call.  Unset: 4 bytes per input byte and 64 more, grown
    // after E2BIG without progress.
    std::function<std::size_t(const RoomAsk &)> room;
    // The room the previous call left unused is given again on top of the
    // rule's room, as a caller writing on into one buffer does.
    bool carry_room = false;
    OnIllegal on_illegal = OnIllegal::Skip;
    std::size_t skip = 1;
    // A success that leaves input (a one-shot conversion's stop at U+0000)
    // ends the stream; otherwise the rest is handed to the next call.
    bool early_success_ends = true;
    // End with a reset call with an output buffer, repeated with the room
    // rule's room while it answers E2BIG.
    bool end_with_reset = true;
    // Offsets of the caller's input and output buffers from a 64-byte
    // boundary.
    std::size_t in_skew = 0, out_skew = 0;
    // Before each piece is fed: the caller may act on its descriptor (and
    // add what that writes to the stream's output).
    std::function<void(std::size_t fed, Stream &)> before_piece;
    // After each call; false ends the stream there.
    std::function<bool(const CallView &)> on_call;
    // The most E2BIG answers in a row without progress before the caller
    // gives up (a module that never takes a unit).
    int max_stuck = 64;
};

// Runs `input` through `iconv(char **in, size_t *inleft, char **out,
// size_t *outleft)`, a module's _icv_iconv on a descriptor of the caller's
// or the host's conversion call; a null input asks for the reset.
template <typename Iconv>
Stream stream(Iconv &&iconv, const Bytes &input, const Options &opt = {}) {
    Stream s;
    Bytes pending;        // handed over, not yet consumed
    std::size_t base = 0; // stream offset of pending[0]
    std::size_t fed = 0;
    RoomAsk ask;
    auto room_for = [&](std::size_t n, bool reset) {
        ask.pending = n;
        ask.reset = reset;
        std::size_t room =
            opt.room ? opt.room(ask)
                     : std::max<std::size_t>(4 * n + 64, ask.stuck ? 2 * ask.previous : 0);
        if (opt.carry_room) room += ask.left;
        return room;
    };
    auto note = [&](const CallView &c) {
        ask.previous = c.room;
        ask.left = c.room - c.written;
        ask.last_err = c.err;
        ask.stuck = c.err == E2BIG && c.consumed == 0 && c.written == 0;
        ask.e2big_in_a_row = c.err == E2BIG ? ask.e2big_in_a_row + 1 : 0;
    };
    auto feed = [&] {
        if (opt.before_piece) opt.before_piece(fed, s);
        const std::size_t left = input.size() - fed;
        std::size_t n = opt.piece ? opt.piece(fed, left) : left;
        if (n == 0 || n > left) n = left;
        pending.insert(pending.end(), input.begin() + static_cast<std::ptrdiff_t>(fed),
                       input.begin() + static_cast<std::ptrdiff_t>(fed + n));
        fed += n;
    };
    // One call over all of `pending` (null `in` for the reset).
    auto call = [&](bool reset, std::size_t room) {
        CallView c;
        c.reset = reset;
        c.offset = base;
        c.room = room;
        GuardedBlock in(reset ? 0 : pending.size(), opt.in_skew + base);
        if (!reset && !pending.empty()) std::memcpy(in.data(), pending.data(), pending.size());
        GuardedBlock out(room, opt.out_skew + s.out.size());
        char *const ip0 = reinterpret_cast<char *>(in.data());
        char *ip = ip0;
        std::size_t il = pending.size();
        char *const op0 = reinterpret_cast<char *>(out.data());
        char *op = op0;
        std::size_t ol = room;
        errno = 0;
        c.ret = reset ? iconv(nullptr, nullptr, &op, &ol) : iconv(&ip, &il, &op, &ol);
        c.err = c.ret == kFailed ? errno : 0;
        if (!reset) {
            c.given = pending.size();
            c.in = in.data();
            c.cursors_agree =
                ip >= ip0 && il <= c.given && static_cast<std::size_t>(ip - ip0) + il == c.given;
            c.consumed = c.cursors_agree ? c.given - il : 0;
            c.input_intact = c.given == 0 || std::memcmp(in.data(), pending.data(), c.given) == 0;
        }
        const bool out_agrees =
            op >= op0 && ol <= room && static_cast<std::size_t>(op - op0) + ol == room;
        c.cursors_agree = c.cursors_agree && out_agrees;
        c.written = out_agrees ? room - ol : 0;
        c.out = out.data();
        c.guard_intact = out.guard_intact();
        s.out.insert(s.out.end(), out.data(), out.data() + c.written);
        note(c);
        const bool go_on = !opt.on_call || opt.on_call(c);
        if (!go_on) s.stopped = true;
        return std::pair{c, go_on};
    };

    bool done = input.empty();
    if (!done) feed();
    int stuck = 0;
    while (!done) {
        if (opt.feed_every_call && fed < input.size() && s.calls > 0) feed();
        const auto [c, go_on] = call(false, room_for(pending.size(), false));
        ++s.calls;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(c.consumed));
        base += c.consumed;
        if (!go_on) break;
        stuck = c.err == E2BIG && c.consumed == 0 && c.written == 0 ? stuck + 1 : 0;
        bool more = false; // the rest of pending waits for more input
        if (!c.failed()) {
            s.ret = c.ret;
            s.converted = true;
            if (!pending.empty()) {
                s.early_success = true;
                if (opt.early_success_ends) break;
                continue;
            }
            more = true;
        } else if (c.err == E2BIG) {
            ++s.e2big;
            if (stuck > opt.max_stuck) {
                s.gave_up = true;
                break;
            }
        } else if (c.err == EILSEQ) {
            s.failures.push_back({base, EILSEQ});
            if (opt.on_illegal == OnIllegal::Stop) {
                s.stopped = true;
                break;
            }
            const std::size_t n = std::min(opt.skip, pending.size());
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            base += n;
            more = pending.empty();
        } else if (c.err == EINVAL) {
            if (fed == input.size()) {
                s.failures.push_back({base, EINVAL});
                s.tail = pending.size();
                break;
            }
            ++s.carries;
            more = true;
        } else {
            s.unexpected_err = c.err;
            break;
        }
        if (more) {
            if (fed == input.size()) {
                if (pending.empty()) done = true;
            } else if (!opt.feed_every_call) {
                feed();
            }
        }
    }
    s.tail = pending.size();
    if (opt.end_with_reset && !s.stopped && s.unexpected_err == 0) {
        for (int tries = 0;; ++tries) {
            const auto [c, go_on] = call(true, room_for(0, true));
            if (!c.failed()) break;
            if (c.err != E2BIG || c.written != 0 || tries > opt.max_stuck || !go_on) {
                s.reset_ok = false;
                break;
            }
        }
    }
    return s;
}

} // namespace icvtest::streaming
