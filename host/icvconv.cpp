// icvconv: converts files through a conversion module, in the manner of
// iconv(1).
#include "icvconv.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifndef ICV_VERSION
#define ICV_VERSION "unknown"
#endif

namespace icvconv {

namespace {

constexpr size_t kDefaultReadSize = 32 * 1024;
constexpr size_t kMaxReadSize = 1024 * 1024;
// A restore can only start where 24 bytes are in hand.
constexpr size_t kHexTextBytes = 24;
// The most output one input byte can produce: hex text writes 24 bytes for
// each byte of a failed unit.
constexpr size_t kMaxExpansion = 24;
constexpr size_t kOutputSlack = 4 * kHexTextBytes;

std::string hex_bytes(const unsigned char *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", p[i]);
        s += b;
    }
    return s;
}

} // namespace

void message(const std::string &s) {
    const std::string line = "icvconv: " + s + "\n";
    // Nothing more can be done if standard error itself fails.
    [[maybe_unused]] const ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
}

[[noreturn]] void die_write_error(int err) {
    if (err == EPIPE)
        std::_Exit(kExitTrouble);
    message(std::string("cannot write output: ") + std::strerror(err));
    std::_Exit(kExitTrouble);
}

void Output::write_all(const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            if (err == EPIPE)
                std::_Exit(kExitTrouble);
            message(name_ + ": cannot write output: " + std::strerror(err));
            std::_Exit(kExitTrouble);
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void Output::write(const void *data, size_t n) {
    constexpr size_t kFlushAt = 64 * 1024;
    // Large pieces (a whole converted read) go straight to write(2): copying
    // them into the buffer first would cost as much as the conversion.
    constexpr size_t kDirectAt = 8 * 1024;
    const char *p = static_cast<const char *>(data);
    if (n >= kDirectAt || buf_.size() + n > kFlushAt) {
        flush();
        if (n >= kDirectAt) {
            write_all(p, n);
            return;
        }
    }
    buf_.insert(buf_.end(), p, p + n);
}

void Output::flush() {
    if (!buf_.empty()) {
        write_all(buf_.data(), buf_.size());
        buf_.clear();
    }
}

void Output::finish() {
    flush();
    struct stat st {};
    // A full disk may only show when the data reaches it.
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd_) != 0 && errno != EINVAL) {
        const int err = errno;
        message(name_ + ": cannot write output: " + std::strerror(err));
        std::_Exit(kExitTrouble);
    }
    if (::close(fd_) != 0 && errno != EINTR) {
        const int err = errno;
        message(name_ + ": cannot write output: " + std::strerror(err));
        std::_Exit(kExitTrouble);
    }
}

uint32_t unit_at(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool unit_is_legal(uint32_t u) {
    return u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF) && u != 0xFFFE && u != 0xFFFF;
}

namespace {

bool is_hex_digit_unit(uint32_t u) { return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'); }

} // namespace

bool is_hex_text(const unsigned char *p) {
    const uint32_t a = unit_at(p), b = unit_at(p + 4);
    const bool prefix = ((a == 'I' && b == 'L') || (a == 'N' && b == 'I')) &&
                        unit_at(p + 8) == '-' && unit_at(p + 12) == '-';
    return prefix && is_hex_digit_unit(unit_at(p + 16)) && is_hex_digit_unit(unit_at(p + 20));
}

size_t convertible_prefix(const unsigned char *p, size_t n, bool restore) {
    const size_t whole = n - n % 4;
    if (!restore)
        return whole;
    // Walk the units as the module will, so that the cut falls on a unit
    // the module also starts at; stop before the first 'I' or 'N' whose
    // text is not wholly here.
    size_t pos = 0;
    while (pos < whole) {
        const uint32_t u = unit_at(p + pos);
        if (u == 'I' || u == 'N') {
            if (whole - pos < kHexTextBytes)
                return pos;
            if (is_hex_text(p + pos)) {
                pos += kHexTextBytes;
                continue;
            }
        }
        pos += 4;
    }
    return whole;
}

void report_failure(int err, const Source &src, const unsigned char *at, size_t left) {
    const std::string where = src.name + ": ";
    const std::string off = std::to_string(src.offset);
    if (err == EILSEQ && left >= 4) {
        char unit[16];
        std::snprintf(unit, sizeof unit, "0x%08X", unit_at(at));
        message(where + "illegal input at byte offset " + off + ": unit " + unit + " (bytes " +
            hex_bytes(at, 4) + ")");
    } else if (err == EINVAL) {
        message(where + "incomplete character at end of input, byte offset " + off + " (" +
            std::to_string(left) + (left == 1 ? " byte: " : " bytes: ") + hex_bytes(at, left) + ")");
    } else {
        message(where + "conversion failed at byte offset " + off + ": " + std::strerror(err));
    }
}

namespace {

struct Options {
    std::string from, to, output;
    bool list = false, stats = false, explain = false;
    int raw_flags = 0;
    int illegal = -1;  // flag bits from --illegal, -1 when not given
    int unmapped = -1; // flag bits from --unmapped, -1 when not given
    bool discard = false, restore = false;
    size_t read_size = kDefaultReadSize;
    std::vector<std::string> files;

    int flags() const {
        int f = raw_flags;
        f |= illegal >= 0 ? illegal : (discard ? BHV_ILSEQ_DISCARD : 0);
        f |= unmapped >= 0 ? unmapped : (discard ? BHV_NONID_DISCARD : 0);
        if (restore)
            f |= BHV_RESTORE_FLAGS;
        return f;
    }
};

[[noreturn]] void usage_error(const std::string &what) {
    message(what);
    message("Try 'icvconv --help' for more information.");
    std::exit(kExitTrouble);
}

void print_help() {
    std::fputs(
        "Usage: icvconv -f FROM -t TO [OPTION...] [FILE...]\n"
        "       icvconv -l\n"
        "Convert FILEs (standard input when none, or for '-') from code FROM to\n"
        "code TO and write the result to standard output.\n"
        "\n"
        "  -f, --from-code=NAME    input code, e.g. UTF-32LE\n"
        "  -t, --to-code=NAME      output code, e.g. wchar_t-eucJP; a trailing\n"
        "                          //IGNORE acts as -c, //TRANSLIT as --unmapped=translit\n"
        "  -o, --output=FILE       write to FILE instead of standard output\n"
        "  -l, --list              list the available conversions\n"
        "  -c                      drop what cannot be converted (illegal input and\n"
        "                          characters without a mapping)\n"
        "      --illegal=POLICY    illegal input: fail (default), discard, replace\n"
        "                          (with '?'; also an incomplete character at the end),\n"
        "                          hex (write each byte as IL--XX)\n"
        "      --unmapped=POLICY   characters without a mapping: question (default,\n"
        "                          write '?'), discard, hex (NI--XX), translit\n"
        "      --restore-hex       turn IL--XX and NI--XX text in the input back into\n"
        "                          the byte it names\n"
        "      --flags=N           raw behaviour flag word (decimal, 0x hex or 0 octal),\n"
        "                          combined with the options above\n"
        "      --stats             report the number of non-identical conversions on\n"
        "                          standard error\n"
        "      --explain           write a readable table of what became of each input\n"
        "                          unit instead of the converted output\n"
        "      --buffer-size=N     read N bytes at a time (default 32768)\n"
        "      --help              display this help and exit\n"
        "      --version           output version information and exit\n"
        "\n"
        "The module directory is " ICV_HOST_MODULE_DIR_ENV
        " when set, else the installed one.\n"
        "Exit status: 0 if all input was converted, 1 if some could not be,\n"
        "2 for usage, file, module and output errors.\n",
        stdout);
}

bool parse_number(const char *s, unsigned long long max, unsigned long long &out) {
    if (s == nullptr || *s == '\0' || *s == '-' || *s == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s, &end, 0);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

// Splits iconv-style suffixes off the target code.
void take_suffixes(Options &o) {
    for (;;) {
        const auto at = o.to.rfind("//");
        if (at == std::string::npos)
            return;
        std::string suffix = o.to.substr(at + 2);
        for (auto &c : suffix)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (suffix == "IGNORE")
            o.discard = true;
        else if (suffix == "TRANSLIT") {
            if (o.unmapped < 0)
                o.unmapped = BHV_NONID_TRANSLIT;
        } else if (!suffix.empty())
            usage_error("unknown suffix '//" + o.to.substr(at + 2) + "' in target code");
        o.to.erase(at);
    }
}

Options parse_args(int argc, char **argv) {
    enum {
        kIllegal = 256,
        kUnmapped,
        kRestore,
        kFlags,
        kStats,
        kExplain,
        kBufferSize,
        kHelp,
        kVersion
    };
    static const option longopts[] = {
        {"from-code", required_argument, nullptr, 'f'},
        {"to-code", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'},
        {"list", no_argument, nullptr, 'l'},
        {"illegal", required_argument, nullptr, kIllegal},
        {"unmapped", required_argument, nullptr, kUnmapped},
        {"restore-hex", no_argument, nullptr, kRestore},
        {"flags", required_argument, nullptr, kFlags},
        {"stats", no_argument, nullptr, kStats},
        {"explain", no_argument, nullptr, kExplain},
        {"buffer-size", required_argument, nullptr, kBufferSize},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":f:t:o:lc", longopts, nullptr)) != -1) {
        const std::string_view arg = optarg ? optarg : "";
        switch (c) {
        case 'f': o.from = optarg; break;
        case 't': o.to = optarg; break;
        case 'o': o.output = optarg; break;
        case 'l': o.list = true; break;
        case 'c': o.discard = true; break;
        case kIllegal:
            if (arg == "fail") o.illegal = 0;
            else if (arg == "discard") o.illegal = BHV_ILSEQ_DISCARD;
            else if (arg == "replace") o.illegal = BHV_REPLACE_INVALID;
            else if (arg == "hex") o.illegal = BHV_ILSEQ_HEX;
            else usage_error("invalid --illegal policy '" + std::string(arg) +
                             "' (fail, discard, replace or hex)");
            break;
        case kUnmapped:
            if (arg == "question") o.unmapped = 0;
            else if (arg == "discard") o.unmapped = BHV_NONID_DISCARD;
            else if (arg == "hex") o.unmapped = BHV_NONID_HEX;
            else if (arg == "translit") o.unmapped = BHV_NONID_TRANSLIT;
            else usage_error("invalid --unmapped policy '" + std::string(arg) +
                             "' (question, discard, hex or translit)");
            break;
        case kRestore: o.restore = true; break;
        case kFlags: {
            unsigned long long v = 0;
            if (!parse_number(optarg, 0xFFFFFFFFull, v))
                usage_error("invalid flag word '" + std::string(arg) + "'");
            o.raw_flags = static_cast<int>(static_cast<uint32_t>(v));
            break;
        }
        case kStats: o.stats = true; break;
        case kExplain: o.explain = true; break;
        case kBufferSize: {
            unsigned long long v = 0;
            if (!parse_number(optarg, kMaxReadSize, v) || v == 0)
                usage_error("invalid buffer size '" + std::string(arg) + "' (1 to " +
                            std::to_string(kMaxReadSize) + ")");
            o.read_size = static_cast<size_t>(v);
            break;
        }
        case kHelp: print_help(); std::exit(kExitOk);
        case kVersion:
            std::fputs("icvconv (icv) " ICV_VERSION "\n", stdout);
            std::exit(kExitOk);
        case ':':
            usage_error(std::string("option '") + argv[optind - 1] + "' needs an argument");
        default:
            if (optopt != 0 && optopt < 256)
                usage_error(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
            usage_error(std::string("unrecognized option '") + argv[optind - 1] + "'");
        }
    }
    for (int i = optind; i < argc; ++i)
        o.files.emplace_back(argv[i]);
    if (!o.list) {
        if (o.from.empty() || o.to.empty())
            usage_error("both -f FROM and -t TO are needed");
        take_suffixes(o);
    }
    return o;
}

int list_conversions() {
    const char *dir = icv_host_moduledir(nullptr);
    const std::string dirname = dir;
    const int n = icv_host_list(nullptr, [](const char *from, const char *to, void *) {
        std::printf("%s -> %s\n", from, to);
        return 0;
    }, nullptr);
    if (n < 0) {
        message(icv_host_error());
        return kExitTrouble;
    }
    if (n == 0) {
        message("no conversions found in " + dirname);
        return kExitTrouble;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        die_write_error(errno);
    return kExitOk;
}

// Room before each read's bytes for the unconverted tail of the read before
// it, so that the two are converted as one run without copying the read.
// The tail is always shorter: convertible_prefix leaves fewer whole units
// than one hex text, plus at most 3 bytes of a partial unit.
constexpr size_t kCarryRoom = kHexTextBytes;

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

// Where a Streamer's input comes from: the results of read(2) calls of the
// read size on one descriptor, in order.  A result's buffer stays valid
// until the next call; nothing is asked after an end or an error.
class Reader {
public:
    virtual ~Reader() = default;
    virtual ReadResult next() = 0;
};

// Reads only when asked.  For pipes and terminals: reading ahead there could
// wait for input that is never needed, or take input that whoever reads the
// descriptor after us should get.
class DirectReader final : public Reader {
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

// Reads a regular file ahead on a thread of its own into a ring of
// buffers, so that the kernel's copy of the next reads overlaps the
// conversion of this one.  The results are those that reading when asked
// would give, in the same order: the thread reads nothing after an end or
// an error.  A regular file's read always returns, so stopping never waits
// long; the destructor stops and joins the thread.
class ReadAhead final : public Reader {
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
            if (--filled_ == slots_ - batch_)
                freed_.notify_one();
        }
        if (filled_ == 0)
            filled_cv_.wait(lock, [this] { return filled_ >= batch_ || done_; });
        holding_ = true;
        const ReadResult r = results_[next_slot_];
        if (r.n > 0)
            taken_ += static_cast<uint64_t>(r.n);
        return r;
    }

private:
    // Waking a sleeping thread costs far more than a read of the default
    // size, so a thread that finds the ring full (the reader) or empty
    // (next()) sleeps until the other has moved half the ring.  Halves of
    // 4 MB make the wakes rare; smaller rings measured slower, the wakes
    // costing more than the cache they save.  At least 4 slots.
    static constexpr size_t kRingBytes = 8 * 1024 * 1024;

    char *slot(size_t i) { return ring_.get() + i * (kCarryRoom + read_size_) + kCarryRoom; }

    // The thread: fills the slot after the filled ones while one is free.
    void fill() {
        for (size_t w = 0;; w = (w + 1) % slots_) {
            {
                std::unique_lock<std::mutex> lock(m_);
                if (filled_ == slots_)
                    freed_.wait(lock, [this] { return stop_ || filled_ <= slots_ - batch_; });
                if (stop_)
                    return;
            }
            ReadResult r{slot(w), 0, 0};
            r.n = read_retrying(fd_, r.data, read_size_, r.err);
            if (r.n > 0)
                read_total_ += static_cast<uint64_t>(r.n);
            const bool last = r.n <= 0; // nothing follows an end or an error
            {
                const std::lock_guard<std::mutex> lock(m_);
                results_[w] = r;
                done_ = last;
                if (++filled_ == batch_ || last)
                    filled_cv_.notify_one();
            }
            if (last)
                return;
        }
    }

    const int fd_;
    const size_t read_size_;
    const off_t start_;         // offset before the first read, -1 if unknown
    const size_t slots_;        // buffers in the ring
    const size_t batch_;        // slots a sleeping thread waits for
    // The buffers, each after its carry room; left uninitialized, so that a
    // small file touches only the pages it fills.
    std::unique_ptr<char[]> ring_;
    uint64_t read_total_ = 0;   // the thread's; read by the destructor after join
    uint64_t taken_ = 0;        // bytes handed out by next()
    size_t next_slot_ = 0;      // next()'s; the slot handed out or to hand out
    bool holding_ = false;      // next() handed out next_slot_ and it is in use

    std::mutex m_;              // guards what follows, up to the thread
    std::condition_variable filled_cv_, freed_;
    std::vector<ReadResult> results_;
    size_t filled_ = 0;         // slots read and not yet given back, in ring order
    bool done_ = false;         // the thread has read its last
    bool stop_ = false;

    std::thread thread_;        // last: started once everything it uses exists
};

bool is_regular_file(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Streams one input through the module.  Memory is bounded by the read
// size: at most a few bytes are carried from one read to the next, and the
// output buffer holds the most that one read can produce, so the module
// never runs out of room and never sees a unit twice.
class Streamer {
public:
    Streamer(icv_host_t *h, Output &out, size_t read_size, bool restore)
        : h_(h), out_(out), read_size_(read_size), restore_(restore),
          outbuf_((read_size + kHexTextBytes) * kMaxExpansion + kOutputSlack) {}

    // Returns an exit status; messages are already written.
    int run(int fd, Source &src) {
        if (is_regular_file(fd)) {
            std::optional<ReadAhead> ahead;
            try {
                ahead.emplace(fd, read_size_);
            } catch (const std::system_error &) {
                // No thread to be had: read when asked instead.
            }
            if (ahead)
                return stream(*ahead, src);
        }
        DirectReader direct(fd, read_size_);
        return stream(direct, src);
    }

private:
    int stream(Reader &reader, Source &src) {
        size_t held = 0; // bytes carried over, in carry_
        for (;;) {
            const ReadResult got = reader.next();
            if (got.n < 0) {
                message(src.name + ": read error: " + std::strerror(got.err));
                return kExitTrouble;
            }
            // The carried bytes go in the room before the read's.
            char *const in = got.data - held;
            std::memcpy(in, carry_, held);
            held += static_cast<size_t>(got.n);
            const bool final = got.n == 0;
            const size_t take =
                final ? held : convertible_prefix(reinterpret_cast<const unsigned char *>(in), held, restore_);
            size_t used = 0;
            if (take > 0 && !convert(src, in, take, used))
                return kExitIncomplete;
            held -= used;
            std::memcpy(carry_, in + used, held);
            if (final)
                return kExitOk;
        }
    }

    bool convert(Source &src, char *in, size_t take, size_t &used) {
        char *ip = in;
        size_t il = take;
        while (il > 0) {
            char *op = outbuf_.data();
            size_t ol = outbuf_.size();
            const size_t r = icv_host_convert(h_, &ip, &il, &op, &ol);
            const int err = errno;
            out_.write(outbuf_.data(), static_cast<size_t>(op - outbuf_.data()));
            const size_t done = static_cast<size_t>(ip - in);
            src.offset += done - used;
            used = done;
            if (r != static_cast<size_t>(-1))
                continue;
            if (err == E2BIG && op != outbuf_.data())
                continue; // room again after the write
            if (err == E2BIG)
                outbuf_.resize(outbuf_.size() * 2);
            else {
                out_.flush(); // what was converted comes before the message
                report_failure(err, src, reinterpret_cast<const unsigned char *>(ip), il);
                return false;
            }
        }
        return true;
    }

    icv_host_t *h_;
    Output &out_;
    size_t read_size_;
    bool restore_;
    char carry_[kCarryRoom];
    std::vector<char> outbuf_;
};

int open_input(const std::string &name, Source &src) {
    src.offset = 0;
    if (name == "-") {
        src.name = "(standard input)";
        return STDIN_FILENO;
    }
    src.name = name;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        message("cannot open input file '" + name + "': " + std::strerror(err));
    }
    return fd;
}

} // namespace

} // namespace icvconv

int main(int argc, char **argv) {
    using namespace icvconv;
    // A closed output pipe ends the program quietly, as for any filter,
    // whatever disposition the parent left.
    std::signal(SIGPIPE, SIG_DFL);

    Options o = parse_args(argc, argv);
    if (o.list)
        return list_conversions();

    const int flags = o.flags();
    icv_host_t *h = icv_host_open_flags(o.to.c_str(), o.from.c_str(), nullptr, flags);
    if (h == nullptr) {
        message(icv_host_error());
        return kExitTrouble;
    }

    int out_fd = STDOUT_FILENO;
    std::string out_name = "(standard output)";
    if (!o.output.empty() && o.output != "-") {
        // Truncated only once it is known not to be one of the inputs:
        // `-o F F` must not destroy F before reading it.
        out_fd = ::open(o.output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (out_fd < 0) {
            const int err = errno;
            message("cannot open output file '" + o.output + "': " + std::strerror(err));
            icv_host_close(h);
            return kExitTrouble;
        }
        struct stat out_st {};
        if (::fstat(out_fd, &out_st) == 0 && S_ISREG(out_st.st_mode)) {
            for (const auto &name : o.files) {
                struct stat in_st {};
                if (name != "-" && ::stat(name.c_str(), &in_st) == 0 &&
                    in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
                    message("input file '" + name + "' is also the output file");
                    ::close(out_fd);
                    icv_host_close(h);
                    return kExitTrouble;
                }
            }
            if (::ftruncate(out_fd, 0) != 0) {
                const int err = errno;
                message("cannot truncate output file '" + o.output + "': " + std::strerror(err));
                ::close(out_fd);
                icv_host_close(h);
                return kExitTrouble;
            }
        }
        out_name = o.output;
    }
    Output out(out_fd, out_name);

    if (o.files.empty())
        o.files.emplace_back("-");
    int status = kExitOk;
    Streamer streamer(h, out, o.read_size, (flags & BHV_RESTORE_FLAGS) != 0);
    for (const auto &name : o.files) {
        Source src;
        const int fd = open_input(name, src);
        if (fd < 0) {
            status = kExitTrouble;
            continue;
        }
        const int r = o.explain ? explain_stream(h, fd, src, out, o.read_size, flags,
                                                 o.files.size() > 1)
                                : streamer.run(fd, src);
        if (fd != STDIN_FILENO)
            ::close(fd);
        // Each file is a stream of its own: nothing carries over.
        icv_host_convert(h, nullptr, nullptr, nullptr, nullptr);
        if (r == kExitIncomplete) {
            // Going on would leave a hole in the output.
            if (status == kExitOk)
                status = kExitIncomplete;
            break;
        }
        if (r != kExitOk)
            status = kExitTrouble;
    }
    out.finish();

    if (o.stats) {
        // A call with no input bytes reports the descriptor's count.
        char dummy = 0;
        char *ip = &dummy, *op = &dummy;
        size_t il = 0, ol = 0;
        const size_t count = icv_host_convert(h, &ip, &il, &op, &ol);
        if (count != static_cast<size_t>(-1))
            std::fprintf(stderr, "icvconv: %zu non-identical conversion%s\n", count,
                         count == 1 ? "" : "s");
    }
    icv_host_close(h);
    return status;
}
