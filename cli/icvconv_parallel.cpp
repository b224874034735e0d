// icvconv -j: pieces of a regular file converted on several threads and
// written in order.
#include "icvconv_parallel.h"

#include <icv/icvhost.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace icvconv {

namespace {

// Smaller files are converted on one thread: below this, starting the
// threads and descriptors costs about what they save (measured: even at
// 4 MB, ahead from 8 MB).
constexpr uint64_t kMinParallelBytes = 8u << 20;
// Pieces of about a quarter of a thread's share, so that a slow piece
// holds the others up little, within these bounds; with at most two pieces
// a thread in memory, memory use stays bounded whatever the file's size.
constexpr uint64_t kMinPieceBytes = 1u << 20;
constexpr uint64_t kMaxPieceBytes = 4u << 20;
// The splitter reads this much at a time (a multiple of every unit size).
constexpr size_t kScanBlock = 1u << 20;

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kLf = 0x0A;

// The ISO-2022-JP designations the module's reader knows, after ESC, and
// whether each leaves ASCII (its initial set) in force; a sequence not
// listed is illegal input to it and designates nothing.  ESC & @ announces
// the next and designates nothing either.
struct Designation {
    const char *bytes;
    bool leaves_ascii;
    bool designates;
};
constexpr Designation kDesignations[] = {
    {"(B", true, true},   {"(J", false, true},  {"(I", false, true},  {"$@", false, true},
    {"$B", false, true},  {"$(B", false, true}, {"$(D", false, true}, {"$(O", false, true},
    {"$(P", false, true}, {"$(Q", false, true}, {"&@", false, false},
};

// ICV_TEST_PIECE_BYTES: a piece size for tests, which then cut even small
// files into many pieces; 0 when unset.
uint64_t forced_piece_bytes() {
    const char *v = std::getenv("ICV_TEST_PIECE_BYTES");
    if (v == nullptr || *v == '\0') return 0;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    return *end == '\0' ? n : 0;
}

ssize_t pread_fully(int fd, unsigned char *p, size_t n, uint64_t at) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// One piece of the input and what became of it.
struct Piece {
    uint64_t start = 0, length = 0;
    std::vector<char> out;
    HeldMessages held;
    Tally tally;
    int status = kExitOk;
    bool out_of_memory = false;
    bool ready = false; // converted; guarded by the mutex
};

} // namespace

unsigned available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

Splitter::Splitter(int fd, uint64_t size, const Form &form, uint64_t piece_bytes)
    : fd_(fd), size_(size), unit_(form.unit), big_endian_(form.big_endian),
      iso2022jp_(form.code == Code::Iso2022jp), piece_bytes_(std::max<uint64_t>(piece_bytes, 1)),
      buf_(kScanBlock) {}

const unsigned char *Splitter::bytes_at(uint64_t at, size_t need, size_t &n) {
    if (at < buf_at_ || at + need > buf_at_ + buf_len_) {
        // A read error ends the scan: the piece then runs to the end, and
        // its own reads report the error where one thread would.
        const ssize_t got = at < size_ ? pread_fully(fd_, buf_.data(), buf_.size(), at) : 0;
        buf_at_ = at;
        buf_len_ = got > 0 ? static_cast<size_t>(got) : 0;
    }
    n = at >= buf_at_ + buf_len_ ? 0 : static_cast<size_t>(buf_at_ + buf_len_ - at);
    return buf_.data() + (at - buf_at_);
}

// The escape sequence at pos, as the reader takes it: a whole designation
// is skipped and puts its set in force; anything else is one illegal byte.
void Splitter::escape_at(uint64_t &pos) {
    size_t n = 0;
    const unsigned char *p = bytes_at(pos, 4, n);
    for (const Designation &d : kDesignations) {
        const size_t len = std::strlen(d.bytes);
        if (n < 1 + len || std::memcmp(p + 1, d.bytes, len) != 0) continue;
        if (d.designates) set_ = d.leaves_ascii ? 0 : 1;
        pos += 1 + len;
        return;
    }
    pos += 1;
}

uint64_t Splitter::end_of_piece(uint64_t start) {
    if (size_ - start <= piece_bytes_) return size_;
    // Units are aligned from the start of the file.
    uint64_t target = start + piece_bytes_;
    target += (unit_ - target % unit_) % unit_;
    uint64_t pos = start;
    size_t n = 0;
    // ISO-2022-JP: the set in force at target, from the escape sequences.
    while (iso2022jp_ && pos < target) {
        const unsigned char *p = bytes_at(pos, 1, n);
        if (n == 0) return size_;
        const size_t lim = static_cast<size_t>(std::min<uint64_t>(n, target - pos));
        const auto *e = static_cast<const unsigned char *>(std::memchr(p, kEsc, lim));
        if (e == nullptr) {
            pos += lim;
            continue;
        }
        pos += static_cast<uint64_t>(e - p);
        escape_at(pos);
    }
    pos = std::max(pos, target);
    // The LF byte's place in its unit.
    const size_t lf_at = big_endian_ ? unit_ - 1 : 0;
    while (pos < size_) {
        const unsigned char *p = bytes_at(pos, 1, n);
        if (n == 0) return size_;
        const auto *lf = static_cast<const unsigned char *>(std::memchr(p, kLf, n));
        if (iso2022jp_) {
            const auto *e = static_cast<const unsigned char *>(std::memchr(p, kEsc, n));
            if (e != nullptr && (lf == nullptr || e < lf)) {
                pos += static_cast<uint64_t>(e - p);
                escape_at(pos);
                continue;
            }
            if (lf == nullptr) {
                pos += n;
                continue;
            }
            pos += static_cast<uint64_t>(lf - p) + 1;
            if (set_ == 0) return pos;
            continue;
        }
        // pos is aligned, and so is the end of what is buffered but at the
        // end of the file.
        for (; lf != nullptr; lf = static_cast<const unsigned char *>(
                                  std::memchr(lf + 1, kLf, static_cast<size_t>(p + n - lf - 1)))) {
            const size_t i = static_cast<size_t>(lf - p);
            if (i % unit_ != lf_at || i - lf_at + unit_ > n) continue;
            const unsigned char *u = lf - lf_at;
            bool zeros = true;
            for (size_t k = 0; k < unit_; ++k)
                zeros = zeros && (k == lf_at || u[k] == 0);
            if (zeros) return pos + (i - lf_at) + unit_;
        }
        pos += n;
    }
    return size_;
}

Parallel::Parallel(const Conversion &c, size_t read_size, bool locate_first, unsigned jobs)
    : conv_(c), read_size_(read_size), locate_first_(locate_first), jobs_(jobs),
      piece_bytes_(forced_piece_bytes()) {}

int Parallel::run(int fd, Source &src, Output &out, Tally &tally) {
    if (jobs_ <= 1) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || src.offset != 0) return -1;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (piece_bytes_ == 0 && size < kMinParallelBytes) return -1;
    const uint64_t piece = piece_bytes_ != 0 ? piece_bytes_
                                             : std::clamp<uint64_t>(size / (4 * jobs_),
                                                                    kMinPieceBytes, kMaxPieceBytes);
    Form form = form_of(conv_.from);
    if (form.code == Code::other) return -1;
    // A byte-order mark is only at the start: the later pieces are read in
    // the order the first unit chose, by the code of that order.
    std::string later_code = conv_.from;
    if (!form.order_known) {
        unsigned char first[4] = {};
        if (pread_fully(fd, first, form.unit, 0) != static_cast<ssize_t>(form.unit)) return -1;
        settle_order(form, first, form.unit);
        later_code = form.name + (form.big_endian ? "BE" : "LE");
        if (form_of(later_code).code == Code::other) return -1;
    }
    Splitter split(fd, size, form, piece);
    const uint64_t first_end = split.end_of_piece(0);
    if (first_end >= size) return -1;

    // A descriptor a thread, and one for the first piece when it is read
    // by another code.
    const unsigned threads = static_cast<unsigned>(std::min<uint64_t>(jobs_, size / piece + 1));
    struct Handles {
        std::vector<icv_host_t *> h;
        ~Handles() {
            for (icv_host_t *x : h)
                icv_host_close(x);
        }
    } handles;
    const auto open = [&](const std::string &from) {
        icv_host_t *h = icv_host_open_flags(conv_.to.c_str(), from.c_str(), nullptr, conv_.flags);
        if (h != nullptr) handles.h.push_back(h);
        return h != nullptr;
    };
    for (unsigned i = 0; i < threads; ++i)
        if (!open(later_code)) return -1;
    icv_host_t *first_handle = nullptr;
    if (later_code != conv_.from) {
        if (!open(conv_.from)) return -1;
        first_handle = handles.h.back();
    }

    std::mutex m;
    std::condition_variable work, done;
    std::vector<std::unique_ptr<Piece>> pieces; // in input order; freed once written
    size_t taken = 0;                           // pieces a thread took
    // The output buffers of pieces written, for the next pieces: fresh
    // ones would each be faulted in page by page.
    std::vector<std::vector<char>> spare;
    bool split_done = false, stop = false;

    const auto convert = [&](Piece &p, icv_host_t *h, const std::string &from) {
        try {
            p.out.reserve(static_cast<size_t>(p.length));
            p.held.output = &p.out;
            Output mem(-1, src.name);
            mem.collect(&p.out);
            Source s;
            s.name = src.name;
            s.offset = p.start;
            s.held = &p.held;
            Conversion c = conv_;
            c.handle = h;
            c.from = from;
            Streamer streamer(c, mem, read_size_, p.tally, locate_first_);
            streamer.drop_mark(mark_); // only the piece at the file's start has one
            p.status = streamer.run_range(fd, p.start, p.length, s);
        } catch (const std::bad_alloc &) {
            p.out_of_memory = true;
        }
    };
    const auto worker = [&](unsigned w) {
        for (;;) {
            Piece *p = nullptr;
            bool first = false;
            {
                std::unique_lock<std::mutex> lock(m);
                work.wait(lock, [&] { return stop || taken < pieces.size() || split_done; });
                if (stop || taken == pieces.size()) return;
                first = taken == 0;
                p = pieces[taken++].get();
            }
            if (first && first_handle != nullptr)
                convert(*p, first_handle, conv_.from);
            else
                convert(*p, handles.h[w], later_code);
            {
                const std::lock_guard<std::mutex> lock(m);
                p->ready = true;
            }
            done.notify_all();
        }
    };

    // Stops and joins the threads however the writing ends (an output
    // error in --in-place throws).
    struct Crew {
        std::mutex &m;
        std::condition_variable &work;
        bool &stop;
        std::vector<std::thread> t;
        ~Crew() {
            {
                const std::lock_guard<std::mutex> lock(m);
                stop = true;
            }
            work.notify_all();
            for (std::thread &x : t)
                x.join();
        }
    } crew{m, work, stop, {}};

    const auto add = [&](uint64_t start, uint64_t end) {
        auto p = std::make_unique<Piece>();
        p->start = start;
        p->length = end - start;
        if (!spare.empty()) {
            p->out = std::move(spare.back());
            spare.pop_back();
        }
        {
            const std::lock_guard<std::mutex> lock(m);
            pieces.push_back(std::move(p));
            split_done = end >= size;
        }
        work.notify_one();
    };
    add(0, first_end);
    try {
        for (unsigned w = 0; w < threads; ++w)
            crew.t.emplace_back(worker, w);
    } catch (const std::system_error &) {
        // Fewer threads than asked for; none at all: one thread it is.
        if (crew.t.empty()) return -1;
    }

    const size_t window = 2 * crew.t.size();
    uint64_t next = first_end;
    int status = kExitOk;
    for (size_t written = 0;; ++written) {
        while (next < size && pieces.size() - written < window) {
            const uint64_t end = split.end_of_piece(next);
            add(next, end);
            next = end;
        }
        if (written == pieces.size()) break;
        Piece *p = nullptr;
        {
            std::unique_lock<std::mutex> lock(m);
            done.wait(lock, [&] { return pieces[written]->ready; });
            p = pieces[written].get();
        }
        if (p->out_of_memory) throw std::bad_alloc();
        // The piece's output, its messages where they stood in it.
        size_t at = 0;
        for (const auto &[pos, text] : p->held.lines) {
            out.write(p->out.data() + at, pos - at);
            out.flush();
            message(text);
            at = pos;
        }
        if (at == 0)
            out.write_buffer(p->out, p->out.size());
        else
            out.write(p->out.data() + at, p->out.size() - at);
        tally.unmapped += p->tally.unmapped;
        tally.illegal += p->tally.illegal;
        tally.incomplete += p->tally.incomplete;
        if (!tally.first_found && p->tally.first_found) {
            tally.first_found = true;
            tally.first_file = p->tally.first_file;
            tally.first_offset = p->tally.first_offset;
            tally.first_bytes = p->tally.first_bytes;
            tally.first_code_point = p->tally.first_code_point;
        }
        status = p->status;
        p->out.clear();
        spare.push_back(std::move(p->out));
        {
            const std::lock_guard<std::mutex> lock(m);
            pieces[written].reset();
        }
        // At a failure nothing after it is written, as on one thread.
        if (status != kExitOk) break;
    }
    return status;
}

} // namespace icvconv
