// icvconv's streamer: reads, joins, holds back, and converts through the
// module; illegal input goes to the policy one unit at a time.
#include "icvconv_streamer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace icvconv {

namespace {

// Room before each read's bytes for the unconverted tail of the reads
// before it, so that the two are converted as one run without copying the
// read.  The tail is nearly always shorter: a partial character, or fewer
// units than one hex text; a longer one is joined in a buffer of its own.
constexpr size_t kCarryRoom = 64;
// Below this the reads are not made smaller when memory is short.
constexpr size_t kMinReadSize = 256;
// Enough for what any one character becomes (hex text of its bytes).
constexpr size_t kStepOutput = 4096;

const size_t kFailed = static_cast<size_t>(-1);

// The outcome of one read(2) call: n bytes at data (n > 0), the end of the
// input (n == 0) or a failure with err (n < 0).  kCarryRoom writable bytes
// precede data.
struct ReadResult {
    char *data;
    ssize_t n;
    int err;
};

ssize_t read_retrying(int fd, char *p, size_t n, int &err) {
    ssize_t r;
    do
        r = ::read(fd, p, n);
    while (r < 0 && errno == EINTR);
    err = r < 0 ? errno : 0;
    return r;
}

size_t running_count(icv_host_t *h) {
    // A call with no input bytes reports the descriptor's count.
    char dummy = 0;
    char *ip = &dummy, *op = &dummy;
    size_t il = 0, ol = 0;
    return icv_host_convert(h, &ip, &il, &op, &ol);
}

// The module's count may be narrower than size_t; one call never counts
// anywhere near 2^32, so the difference taken in 32 bits is exact.
uint64_t count_rise(size_t before, size_t after) { return static_cast<uint32_t>(after - before); }

bool is_regular_file(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The length of the ISO-2022-JP designation at p (ESC first), 0 when none.
size_t designation_length(const unsigned char *p, size_t n) {
    if (n >= 3 && (p[1] == '(' || (p[1] == '$' && (p[2] == '@' || p[2] == 'B')))) return 3;
    if (n >= 4 && p[1] == '$' && p[2] == '(') return 4;
    return 0;
}

} // namespace

// Where a Streamer's input comes from: the results of read(2) calls of the
// read size on one descriptor, in order.  A result's buffer stays valid
// until the next call; nothing is asked after an end or an error.
class InputReader {
  public:
    virtual ~InputReader() = default;
    virtual ReadResult next() = 0;
};

namespace {

// Reads only when asked.  For pipes and terminals: reading ahead there could
// wait for input that is never needed, or take input that whoever reads the
// descriptor after us should get.
class DirectReader final : public InputReader {
  public:
    DirectReader(int fd, size_t read_size) : fd_(fd), buf_(kCarryRoom + read_size) {}

    ReadResult next() override {
        ReadResult r{buf_.data() + kCarryRoom, 0, 0};
        r.n = read_retrying(fd_, r.data, buf_.size() - kCarryRoom, r.err);
        return r;
    }

  private:
    int fd_;
    std::vector<char> buf_;
};

// Reads a range of a regular file with pread(2), in reads of the read size.
class RangeReader final : public InputReader {
  public:
    RangeReader(int fd, uint64_t start, uint64_t length, size_t read_size)
        : fd_(fd), at_(start), left_(length), buf_(kCarryRoom + read_size) {}

    ReadResult next() override {
        ReadResult r{buf_.data() + kCarryRoom, 0, 0};
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(left_, buf_.size() - kCarryRoom));
        if (want == 0) return r;
        do
            r.n = ::pread(fd_, r.data, want, static_cast<off_t>(at_));
        while (r.n < 0 && errno == EINTR);
        if (r.n < 0) {
            r.err = errno;
            return r;
        }
        at_ += static_cast<uint64_t>(r.n);
        left_ -= static_cast<uint64_t>(r.n);
        return r;
    }

  private:
    int fd_;
    uint64_t at_, left_;
    std::vector<char> buf_;
};

// Reads a regular file ahead on a thread of its own into a ring of
// buffers, so that the kernel's copy of the next reads overlaps the
// conversion of this one.  The results are those that reading when asked
// would give, in the same order: the thread reads nothing after an end or
// an error.  A regular file's read always returns, so stopping never waits
// long; the destructor stops and joins the thread.
class ReadAhead final : public InputReader {
  public:
    ReadAhead(int fd, size_t read_size)
        : fd_(fd), read_size_(read_size), start_(::lseek(fd, 0, SEEK_CUR)),
          slots_(std::clamp<size_t>(kRingBytes / read_size, 4, 256)), batch_(slots_ / 2),
          ring_(new char[slots_ * (kCarryRoom + read_size)]), results_(slots_),
          thread_([this] { fill(); }) {}

    ~ReadAhead() override {
        {
            const std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        freed_.notify_one();
        thread_.join();
        // Leave the offset where reading when asked would have: a shared
        // standard input then goes on right after what was taken.
        if (start_ >= 0 && read_total_ != taken_)
            ::lseek(fd_, start_ + static_cast<off_t>(taken_), SEEK_SET);
    }

    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    ReadResult next() override {
        std::unique_lock<std::mutex> lock(m_);
        if (holding_) {
            holding_ = false;
            next_slot_ = (next_slot_ + 1) % slots_;
            if (--filled_ == slots_ - batch_) freed_.notify_one();
        }
        if (filled_ == 0) filled_cv_.wait(lock, [this] { return filled_ >= batch_ || done_; });
        holding_ = true;
        const ReadResult r = results_[next_slot_];
        if (r.n > 0) taken_ += static_cast<uint64_t>(r.n);
        return r;
    }

  private:
    // Waking a sleeping thread costs far more than a read of the default
    // size, so a thread that finds the ring full (the reader) or empty
    // (next()) sleeps until the other has moved half the ring.  Halves of
    // 4 MB make the wakes rare; smaller rings measured slower, the wakes
    // costing more than the cache they save.  At least 4 slots.
    static constexpr size_t kRingBytes = 6 * 1024 * 1024;

    char *slot(size_t i) { return ring_.get() + i * (kCarryRoom + read_size_) + kCarryRoom; }

    // The thread: fills the slot after the filled ones while one is free.
    void fill() {
        for (size_t w = 0;; w = (w + 1) % slots_) {
            {
                std::unique_lock<std::mutex> lock(m_);
                if (filled_ == slots_)
                    freed_.wait(lock, [this] { return stop_ || filled_ <= slots_ - batch_; });
                if (stop_) return;
            }
            ReadResult r{slot(w), 0, 0};
            r.n = read_retrying(fd_, r.data, read_size_, r.err);
            if (r.n > 0) read_total_ += static_cast<uint64_t>(r.n);
            const bool last = r.n <= 0; // nothing follows an end or an error
            {
                const std::lock_guard<std::mutex> lock(m_);
                results_[w] = r;
                done_ = last;
                if (++filled_ == batch_ || last) filled_cv_.notify_one();
            }
            if (last) return;
        }
    }

    const int fd_;
    const size_t read_size_;
    const off_t start_;  // offset before the first read, -1 if unknown
    const size_t slots_; // buffers in the ring
    const size_t batch_; // slots a sleeping thread waits for
    // The buffers, each after its carry room; left uninitialized, so that a
    // small file touches only the pages it fills.
    std::unique_ptr<char[]> ring_;
    uint64_t read_total_ = 0; // the thread's; read by the destructor after join
    uint64_t taken_ = 0;      // bytes handed out by next()
    size_t next_slot_ = 0;    // next()'s; the slot handed out or to hand out
    bool holding_ = false;    // next() handed out next_slot_ and it is in use

    std::mutex m_; // guards what follows, up to the thread
    std::condition_variable filled_cv_, freed_;
    std::vector<ReadResult> results_;
    size_t filled_ = 0; // slots read and not yet given back, in ring order
    bool done_ = false; // the thread has read its last
    bool stop_ = false;

    std::thread thread_; // last: started once everything it uses exists
};

} // namespace

Streamer::Streamer(const Conversion &c, Output &out, size_t read_size, Tally &tally,
                   bool locate_first, StepSink *steps)
    : conv_(c), fail_flags_(c.flags & ~BHV_ILSEQ_POLICIES), intercept_(false), out_(out),
      read_size_(read_size), tally_(tally), locate_first_(locate_first), steps_(steps),
      form_(form_of(c.from)), base_form_(form_),
      line_ends_(c.newline, form_of(c.to).unit, form_of(c.to).big_endian),
      guard_restored_(line_ends_.active() && (c.flags & BHV_RESTORE_FLAGS) != 0) {
    // The output of a read mostly fits in four times its size (one byte
    // becoming a 4-byte value); more is written in several calls.  When
    // memory is short, smaller reads need a smaller buffer.
    for (;;) {
        try {
            outbuf_.resize(steps_ != nullptr ? kStepOutput : read_size_ * 4 + kStepOutput);
            break;
        } catch (const std::bad_alloc &) {
            if (read_size_ <= kMinReadSize) throw;
            read_size_ = std::max(kMinReadSize, read_size_ / 2);
        }
    }
    if ((c.flags & BHV_ILSEQ_POLICIES) != 0) {
        int f = fail_flags_;
        intercept_ = icv_host_ctl(conv_.handle, CTL_SET_BEHAVIOR, &f) != -1;
    }
    count_ = running_count(conv_.handle);
}

Streamer::~Streamer() {
    if (scratch_ != nullptr) icv_host_close(scratch_);
}

void Streamer::set_flags(int flags) {
    int f = flags;
    icv_host_ctl(conv_.handle, CTL_SET_BEHAVIOR, &f);
}

int Streamer::run(int fd, Source &src) { return run(fd, src, {}); }

int Streamer::run(int fd, Source &src, std::vector<char> head) {
    const int status = read_and_convert(fd, src, std::move(head));
    end_stream(src);
    return status;
}

void Streamer::begin_input() {
    form_ = base_form_;
    first_unit_len_ = 0;
    last_escape_.clear();
    carry_.clear();
    at_start_ = true;
    line_ends_.interrupt(); // an LF that begins an input is a line end of its own
}

int Streamer::run_range(int fd, uint64_t start, uint64_t length, Source &src) {
    begin_input();
    at_start_ = start == 0; // only the input's own start holds its mark
    int status;
    for (;;) {
        std::optional<RangeReader> range;
        try {
            range.emplace(fd, start, length, read_size_);
        } catch (const std::bad_alloc &) {
            if (read_size_ <= kMinReadSize) throw;
            read_size_ = std::max(kMinReadSize, read_size_ / 2);
            continue;
        }
        status = stream(*range, src);
        break;
    }
    end_stream(src);
    return status;
}

int Streamer::read_and_convert(int fd, Source &src, std::vector<char> head) {
    begin_input();
    carry_ = std::move(head);
    // The --explain view reads when asked: it does not need the ring.
    if (steps_ == nullptr && is_regular_file(fd)) {
        std::optional<ReadAhead> ahead;
        try {
            ahead.emplace(fd, read_size_);
        } catch (const std::system_error &) {
            // No thread to be had: read when asked instead.
        } catch (const std::bad_alloc &) {
            // No room for the ring: the same.
        }
        if (ahead) return stream(*ahead, src);
    }
    for (;;) {
        std::optional<DirectReader> direct;
        try {
            direct.emplace(fd, read_size_);
        } catch (const std::bad_alloc &) {
            if (read_size_ <= kMinReadSize) throw;
            read_size_ = std::max(kMinReadSize, read_size_ / 2);
            continue;
        }
        return stream(*direct, src);
    }
}

int Streamer::stream(InputReader &reader, Source &src) {
    for (;;) {
        const ReadResult got = reader.next();
        if (got.n < 0) {
            out_.flush();
            message(src, src.name + ": read error: " + std::strerror(got.err));
            return kExitTrouble;
        }
        const size_t held = carry_.size();
        char *in;
        size_t total;
        if (held <= kCarryRoom) {
            // The carried bytes go in the room before the read's.
            in = got.data - held;
            if (held > 0) std::memcpy(in, carry_.data(), held);
            total = held + static_cast<size_t>(got.n);
        } else {
            join_.assign(carry_.begin(), carry_.end());
            join_.insert(join_.end(), got.data, got.data + got.n);
            in = join_.data();
            total = join_.size();
        }
        const bool final = got.n == 0;
        if (at_start_ && !take_mark(src, in, total, final)) {
            carry_.assign(in, in + total);
            continue;
        }
        const auto *bytes = reinterpret_cast<const unsigned char *>(in);
        if (!form_.order_known && total >= form_.unit) {
            settle_order(form_, bytes, total);
            std::memcpy(first_unit_, bytes, form_.unit);
            first_unit_len_ = form_.unit;
        }
        const size_t take = final ? total : convertible_prefix(form_, bytes, total, conv_.flags);
        size_t used = 0;
        if (take > 0 && !convert(src, in, take, final, used)) return kExitIncomplete;
        carry_.assign(in + used, in + total);
        if (final) return kExitOk;
    }
}

// At the start of an input: drops a leading mark, and says false while
// the bytes in hand are too few to tell.
bool Streamer::take_mark(Source &src, char *&in, size_t &total, bool final) {
    const size_t len = mark_.size();
    const size_t have = std::min(total, len);
    const bool begins = std::memcmp(in, mark_.data(), have) == 0;
    if (begins && have < len && !final) return false;
    at_start_ = false;
    if (begins && have == len && len > 0) {
        emit(Step::converted, src, in, len, nullptr, 0); // shown as the mark, without output
        in += len;
        total -= len;
        src.offset += len;
        ++tally_.marks;
    }
    return true;
}

// The reset that ends the input's stream, with room for what the output
// needs to end in its initial state (ISO-2022-JP's return to ASCII), after a
// failure too, so that the output written is a complete text.  The whole
// buffer is free here: each call's output was handed on.
void Streamer::end_stream(const Source &src) {
    for (;;) {
        char *op = outbuf_.data();
        size_t ol = outbuf_.size();
        errno = 0;
        if (icv_host_convert(conv_.handle, nullptr, nullptr, &op, &ol) != kFailed) {
            const size_t produced = outbuf_.size() - ol;
            const Shaped o = deliver(produced);
            if (produced > 0) emit(Step::ending, src, nullptr, 0, o.p, o.n);
            return;
        }
        if (errno != E2BIG) break;
        outbuf_.resize(outbuf_.size() * 2);
    }
    // Nothing to be written: the next input still starts afresh.
    icv_host_convert(conv_.handle, nullptr, nullptr, nullptr, nullptr);
}

// One module call: input ip/il, output into outbuf_ with `room` bytes.
struct Streamer::Call {
    char *ip;
    size_t il;
    size_t room;
    size_t result = 0;
    int err = 0;
    size_t consumed = 0;
    size_t produced = 0;
};

bool Streamer::call(Call &c) {
    char *const start = c.ip;
    char *op = outbuf_.data();
    size_t ol = c.room;
    errno = 0;
    c.result = icv_host_convert(conv_.handle, &c.ip, &c.il, &op, &ol);
    c.err = c.result == kFailed ? errno : 0;
    c.consumed = static_cast<size_t>(c.ip - start);
    c.produced = static_cast<size_t>(op - outbuf_.data());
    return c.result != kFailed;
}

// The converted bytes go out, line ends rewritten, unless the steps show
// them instead.  Restored hex text is the caller's own bytes: raw, it goes
// out as it is.
Streamer::Shaped Streamer::deliver(size_t produced, bool raw) {
    std::vector<char> *buf = &outbuf_;
    size_t n = produced;
    if (line_ends_.active() && produced > 0) {
        if (raw) {
            line_ends_.interrupt();
        } else {
            n = line_ends_.rewrite(outbuf_.data(), produced, shaped_);
            buf = &shaped_;
        }
    }
    if (steps_ == nullptr) out_.write_buffer(*buf, n);
    return {buf->data(), n};
}

void Streamer::account(size_t count) {
    tally_.unmapped += count_rise(count_, count);
    count_ = count;
}

void Streamer::emit(Step::Kind kind, const Source &src, const char *in, size_t in_len,
                    const char *out, size_t out_len) {
    if (kind == Step::unmapped && locate_first_ && !tally_.first_found) {
        const auto *p = reinterpret_cast<const unsigned char *>(in);
        tally_.first_found = true;
        tally_.first_file = src.name;
        tally_.first_offset = src.offset;
        tally_.first_bytes = hex_bytes(p, in_len);
        tally_.first_code_point = code_point_of(form_, p, in_len);
    }
    if (steps_ == nullptr) return;
    Step s;
    s.kind = kind;
    s.form = &form_;
    s.offset = src.offset;
    s.in = reinterpret_cast<const unsigned char *>(in);
    s.in_len = in_len;
    s.out = reinterpret_cast<const unsigned char *>(out);
    s.out_len = out_len;
    steps_->step(s);
}

bool Streamer::convert(Source &src, char *in, size_t take, bool final, size_t &used) {
    char *ip = in;
    size_t il = take;
    bool ok = true;
    bool widen = false; // the call stops at no hex text this time
    while (ok && il > 0) {
        bool more = false;
        if (steps_ != nullptr) {
            ok = step_once(src, ip, il, final, more);
        } else {
            char *const start = ip;
            // Restored hex text naming a CR or LF goes in a call of its
            // own, its output untouched by --newline.
            size_t n = il;
            bool raw = false;
            if (guard_restored_ && !widen) {
                const size_t at = restored_line_end(ip, il);
                raw = at == 0;
                n = raw ? std::min(il, kHexTextUnits * form_.unit) : at;
            }
            widen = false;
            Call c{ip, n, outbuf_.size()};
            const bool done = call(c);
            deliver(c.produced, raw);
            const size_t before = count_;
            account(done ? c.result : running_count(conv_.handle));
            if (count_ != before && locate_first_ && !tally_.first_found)
                locate(src, start, c.consumed);
            if (locate_first_ && !tally_.first_found && form_.code == Code::Iso2022jp)
                note_escapes(start, c.consumed);
            src.offset += c.consumed;
            ip = c.ip;
            il -= c.consumed;
            if (!done) {
                if (c.err == E2BIG) {
                    if (c.produced == 0) outbuf_.resize(outbuf_.size() * 2);
                } else if (c.err == EINVAL && n - c.consumed < il) {
                    // A character runs on into the text, which is then
                    // no text of its own: the module takes it as it will.
                    widen = c.consumed == 0;
                } else if (c.err == EINVAL) {
                    if (final)
                        ok = handle_incomplete(src, ip, il);
                    else
                        more = true;
                } else if (c.err == EILSEQ) {
                    ok = handle_illegal(src, ip, il, final, more);
                } else {
                    out_.flush();
                    report_failure(form_, c.err, src, reinterpret_cast<unsigned char *>(ip), il, 0);
                    ok = false;
                }
            }
        }
        if (more) break;
    }
    used = static_cast<size_t>(ip - in);
    return ok;
}

// Where the first hex text at in that restores to a CR or LF begins, in
// whole units; n when there is none.
size_t Streamer::restored_line_end(const char *in, size_t n) const {
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    for (size_t at = 0; at + kHexTextUnits * form_.unit <= n; at += form_.unit) {
        if (!is_hex_text(form_, p + at, n - at, conv_.flags)) continue;
        const unsigned b = hex_text_byte(form_, p + at);
        if (b == '\n' || b == '\r') return at;
    }
    return n;
}

// One character in a call of its own: the shortest input the module
// consumes, grown one unit at a time while it answers EINVAL; hex text to
// restore goes whole.
bool Streamer::step_once(Source &src, char *&ip, size_t &il, bool final, bool &more) {
    const auto *p = reinterpret_cast<const unsigned char *>(ip);
    const bool text = is_hex_text(form_, p, il, conv_.flags);
    size_t n = std::min(il, text ? kHexTextUnits * form_.unit : form_.unit);
    for (;;) {
        Call c{ip, n, outbuf_.size()};
        if (call(c)) {
            const size_t before = count_;
            account(c.result);
            const Step::Kind kind = text               ? Step::restored
                                    : count_ != before ? Step::unmapped
                                                       : Step::converted;
            const Shaped o = deliver(c.produced, text);
            emit(kind, src, ip, c.consumed, o.p, o.n);
            src.offset += c.consumed;
            ip += c.consumed;
            il -= c.consumed;
            return true;
        }
        if (c.consumed > 0 || c.produced > 0) {
            // Cannot happen for a single character; keep the stream whole.
            account(running_count(conv_.handle));
            const Shaped o = deliver(c.produced);
            emit(Step::converted, src, ip, c.consumed, o.p, o.n);
            src.offset += c.consumed;
            ip += c.consumed;
            il -= c.consumed;
            return true;
        }
        switch (c.err) {
        case E2BIG:
            outbuf_.resize(outbuf_.size() * 2);
            continue;
        case EINVAL:
            if (n < il) {
                n = std::min(il, n + form_.unit);
                continue;
            }
            if (!final) {
                more = true;
                return true;
            }
            return handle_incomplete(src, ip, il);
        case EILSEQ:
            return handle_illegal(src, ip, il, final, more);
        default:
            out_.flush();
            report_failure(form_, c.err, src, p, il, 0);
            return false;
        }
    }
}

// The module stopped at illegal input at ip (the descriptor's policy is
// off).  Finds how much input it needs to see that, then lets the policy
// take exactly that unit in a call of its own, with no more output room
// than the unit's own replacement needs, so that nothing after it is
// taken along uncounted.
bool Streamer::handle_illegal(Source &src, char *&ip, size_t &il, bool final, bool &more) {
    const auto *p = reinterpret_cast<const unsigned char *>(ip);
    size_t k = 0;
    for (size_t n = std::min(il, form_.unit);;) {
        Call c{ip, n, outbuf_.size()};
        const bool done = call(c);
        if (done || c.consumed > 0) {
            // Fewer bytes converted after all; go on from there.
            account(done ? c.result : running_count(conv_.handle));
            const Shaped o = deliver(c.produced);
            emit(Step::converted, src, ip, c.consumed, o.p, o.n);
            src.offset += c.consumed;
            ip = c.ip;
            il -= c.consumed;
            return true;
        }
        if (c.err == E2BIG) {
            outbuf_.resize(outbuf_.size() * 2);
            continue;
        }
        if (c.err == EILSEQ) {
            k = n;
            break;
        }
        if (c.err == EINVAL && n < il) {
            n = std::min(il, n + form_.unit);
            continue;
        }
        if (c.err == EINVAL && !final) {
            more = true;
            return true;
        }
        out_.flush();
        report_failure(form_, c.err, src, p, il, n);
        return false;
    }
    const int policy = conv_.flags & BHV_ILSEQ_POLICIES;
    if (!intercept_ || policy == 0) {
        out_.flush();
        report_failure(form_, EILSEQ, src, p, il, k);
        return false;
    }
    set_flags(fail_flags_ | policy);
    const bool discard = (policy & BHV_ILSEQ_DISCARD) != 0;
    // A 4-byte unit is the whole of what is fed; bytes may be followed by
    // the one that ended the sequence, and a 2-byte unit by the one that
    // ended a pair.
    size_t room = discard ? 0 : form_.wide() ? outbuf_.size() : 1;
    Call c{ip, k, room};
    for (;;) {
        c = Call{ip, k, room};
        call(c);
        if (c.consumed > 0) break;
        if (c.err != E2BIG) {
            set_flags(fail_flags_);
            out_.flush();
            report_failure(form_, c.err, src, p, il, k);
            return false;
        }
        if (room >= outbuf_.size()) outbuf_.resize(outbuf_.size() * 2);
        ++room;
    }
    set_flags(fail_flags_);
    // Whatever the module counted for the replacement is the illegal
    // unit's, counted here as such.
    const size_t after = c.result != kFailed ? c.result : running_count(conv_.handle);
    const bool counted = after != count_;
    count_ = after;
    uint64_t units = 1;
    if (discard && !form_.wide() && !counted) {
        // Bytes taken silently after the sequence are illegal ones of their
        // own: a maximal subpart is followed by the byte that ended it, a
        // 2-byte unit by the unit that ended a pair.
        const size_t step = form_.in_units() ? form_.unit : 1;
        const size_t own = form_.in_units()                          ? form_.unit
                           : form_.code == Code::Iso2022jp || k == 1 ? 1
                                                                     : k - 1;
        if (c.consumed > own) units += (c.consumed - own) / step;
    }
    tally_.illegal += units;
    const Shaped o = deliver(c.produced);
    emit(Step::illegal, src, ip, c.consumed, o.p, o.n);
    src.offset += c.consumed;
    ip = c.ip;
    il -= c.consumed;
    return true;
}

// The input ends inside a character at ip: the policy replaces it, or the
// conversion stops there.
bool Streamer::handle_incomplete(Source &src, char *&ip, size_t &il) {
    const auto *p = reinterpret_cast<const unsigned char *>(ip);
    if (!intercept_ || (conv_.flags & BHV_REPLACE_INVALID) == 0) {
        out_.flush();
        report_failure(form_, EINVAL, src, p, il, il);
        return false;
    }
    set_flags(fail_flags_ | (conv_.flags & BHV_ILSEQ_POLICIES));
    Call c{ip, il, outbuf_.size()};
    const bool done = call(c);
    set_flags(fail_flags_);
    if (!done) {
        out_.flush();
        report_failure(form_, c.err, src, p, il, il);
        return false;
    }
    count_ = c.result; // the replacement is the incomplete end's, counted as such
    ++tally_.incomplete;
    const Shaped o = deliver(c.produced);
    emit(Step::incomplete, src, ip, c.consumed, o.p, o.n);
    src.offset += c.consumed;
    ip = c.ip;
    il = c.il;
    return true;
}

// A long call counted characters without a mapping: converts its input
// again, one character at a time, on a second descriptor brought to the
// same state, to find where the first stood.
void Streamer::locate(const Source &src, const char *in, size_t n) {
    if (scratch_ == nullptr)
        scratch_ = icv_host_open_flags(conv_.to.c_str(), conv_.from.c_str(), nullptr, fail_flags_);
    if (scratch_ == nullptr) {
        locate_first_ = false;
        return;
    }
    icv_host_convert(scratch_, nullptr, nullptr, nullptr, nullptr);
    char buf[kStepOutput];
    const auto feed = [&](char *at, size_t len, size_t &consumed) {
        char *ip = at, *op = buf;
        size_t il = len, ol = sizeof buf;
        errno = 0;
        const size_t r = icv_host_convert(scratch_, &ip, &il, &op, &ol);
        consumed = static_cast<size_t>(ip - at);
        return r == kFailed ? -errno : 0;
    };
    std::vector<char> prime;
    // A UTF-16 or UTF-32 input's first unit settles its byte order; a call
    // that begins the input reads it itself.
    if (form_.marked && first_unit_len_ == form_.unit && src.offset > 0)
        prime.assign(first_unit_, first_unit_ + form_.unit);
    if (form_.code == Code::Iso2022jp) prime.assign(last_escape_.begin(), last_escape_.end());
    size_t ignored = 0;
    if (!prime.empty()) feed(prime.data(), prime.size(), ignored);
    const size_t base = running_count(scratch_);
    std::vector<char> copy(in, in + n);
    size_t pos = 0;
    while (pos < n) {
        const auto *p = reinterpret_cast<const unsigned char *>(copy.data() + pos);
        const bool text = is_hex_text(form_, p, n - pos, conv_.flags);
        size_t len = std::min(n - pos, text ? kHexTextUnits * form_.unit : form_.unit);
        size_t consumed = 0;
        int r;
        while ((r = feed(copy.data() + pos, len, consumed)) == -EINVAL && consumed == 0 &&
               len < n - pos)
            len = std::min(n - pos, len + form_.unit);
        if (consumed == 0) return; // the second descriptor does not follow; give up quietly
        if (running_count(scratch_) != base) {
            tally_.first_found = true;
            tally_.first_file = src.name;
            tally_.first_offset = src.offset + pos;
            tally_.first_bytes = hex_bytes(p, consumed);
            tally_.first_code_point = code_point_of(form_, p, consumed);
            return;
        }
        pos += consumed;
    }
}

// Keeps the last designation of ISO-2022-JP input, so that a second
// descriptor can be brought to the set in force.
void Streamer::note_escapes(const char *in, size_t n) {
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    for (size_t i = n; i-- > 0;) {
        if (p[i] != 0x1B) continue;
        const size_t len = designation_length(p + i, n - i);
        if (len > 0) {
            last_escape_.assign(in + i, len);
            return;
        }
    }
}

} // namespace icvconv
