// icvconv: converts files through a conversion module, in the manner of
// iconv(1).  This file ties the pieces together: options, the output, the
// streamer or the --explain view for each input, and the exit status.
#include "icvconv_escape.h"
#include "icvconv_explain.h"
#include "icvconv_guess.h"
#include "icvconv_names.h"
#include "icvconv_messages.h"
#include "icvconv_options.h"
#include "icvconv_output.h"
#include "icvconv_parallel.h"
#include "icvconv_streamer.h"
#include "icvconv_tally.h"

#include <icv/icvhost.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace icvconv {
namespace {

using Pair = std::pair<std::string, std::string>;

// A conversion is listed only when it opens: a module file that is there
// but cannot be loaded (truncated, the wrong version) serves nothing.
bool opens(const Pair &p, bool verbose) {
    icv_host_t *h = icv_host_open(p.second.c_str(), p.first.c_str(), nullptr);
    if (h == nullptr) {
        if (verbose) message("left out " + p.first + " -> " + p.second + ": " + icv_host_error());
        return false;
    }
    icv_host_close(h);
    return true;
}

std::vector<Pair> pairs_that_open(bool verbose, int &found) {
    std::vector<Pair> all;
    const auto collect = [](const char *from, const char *to, void *ctx) {
        static_cast<std::vector<Pair> *>(ctx)->emplace_back(from, to);
        return 0;
    };
    found = icv_host_list(nullptr, collect, &all);
    std::vector<Pair> usable;
    for (const Pair &p : all)
        if (opens(p, verbose)) usable.push_back(p);
    return usable;
}

// The conversions, one "FROM -> TO" a line as they always were; then the
// aliases of the codes listed, under a heading.
int list_conversions(bool verbose) {
    const char *dir = icv_host_moduledir(nullptr);
    if (dir == nullptr) throw std::bad_alloc();
    const std::string dirname = dir;
    int found = 0;
    const std::vector<Pair> direct = pairs_that_open(verbose, found);
    if (found < 0) {
        message(icv_host_error());
        return kExitTrouble;
    }
    if (direct.empty()) {
        message("no conversions found in " + dirname);
        return kExitTrouble;
    }
    std::vector<std::string> codes; // every code listed
    const auto note = [&codes](const std::string &c) {
        for (const auto &known : codes)
            if (known == c) return;
        codes.push_back(c);
    };
    for (const Pair &p : direct) {
        note(p.first);
        note(p.second);
    }
    struct Aliases {
        std::vector<std::string> *codes;
        std::vector<Pair> of; // code, its aliases joined
    } aliases{&codes, {}};
    icv_host_aliases(
        [](const char *alias, const char *code, void *ctx) {
            auto *a = static_cast<Aliases *>(ctx);
            bool listed = false;
            for (const auto &c : *a->codes)
                listed = listed || c == code;
            if (!listed) return 0;
            for (Pair &entry : a->of)
                if (entry.first == code) {
                    entry.second += std::string(", ") + alias;
                    return 0;
                }
            a->of.emplace_back(code, alias);
            return 0;
        },
        &aliases);
    // The codes first, each with the other names it answers to, as iconv
    // users look a name up; then what converts to what.
    std::sort(codes.begin(), codes.end(), [](const std::string &x, const std::string &y) {
        return strcasecmp(x.c_str(), y.c_str()) < 0;
    });
    std::printf("Codes, and the other names they answer to (any name matches in any case):\n");
    for (const std::string &c : codes) {
        const std::string *also = nullptr;
        for (const Pair &a : aliases.of)
            if (a.first == c) also = &a.second;
        if (also != nullptr)
            std::printf("  %s: %s\n", c.c_str(), also->c_str());
        else
            std::printf("  %s\n", c.c_str());
    }
    std::printf("\nConversions (%zu):\n", direct.size());
    for (const Pair &p : direct)
        std::printf("%s -> %s\n", p.first.c_str(), p.second.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = errno;
        if (err != EPIPE) message(std::string("cannot write output: ") + std::strerror(err));
        return kExitTrouble;
    }
    return kExitOk;
}

// Descriptors 0 to 2 that were closed when the program started.  Each is
// opened on /dev/null, so that no file the program opens takes its number
// (an output file as descriptor 2 would receive the messages).
struct ClosedStreams {
    bool in = false, out = false, err = false;
};

ClosedStreams open_closed_streams() {
    ClosedStreams c;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got != fd) // cannot be had: nothing may take the number either
            std::_Exit(kExitTrouble);
        if (fd == 0) c.in = true;
        if (fd == 1) c.out = true;
        if (fd == 2) c.err = true;
    }
    return c;
}

int open_input(const std::string &name, Source &src, const ClosedStreams &closed) {
    src.offset = 0;
    if (name == "-") {
        src.name = "(standard input)";
        if (closed.in) {
            message("cannot read standard input: it is closed");
            return -1;
        }
        return STDIN_FILENO;
    }
    src.name = name_for_prefix(name);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        message("cannot open input file " + quoted(name) + ": " + std::strerror(err));
    }
    return fd;
}

// An -o name for a descriptor the program was given (/dev/stdout,
// /dev/fd/3, ...) and a copy of that descriptor, taken before anything else
// is opened: the module loader keeps descriptors of its own, and one of
// them would otherwise answer to a number the caller left closed.
struct NamedOutput {
    int number = -1; // the descriptor named; -1 when -o names no descriptor
    int fd = -1;     // the copy to write through, or -1 and why not
    std::string why;
};

NamedOutput take_named_output(const Options &o, const ClosedStreams &closed) {
    NamedOutput n;
    if (o.output.empty() || o.output == "-") return n;
    n.number = descriptor_named(o.output);
    if (n.number < 0) return n;
    // The standard streams found closed hold /dev/null now.
    const bool was_closed = (n.number == STDIN_FILENO && closed.in) ||
                            (n.number == STDOUT_FILENO && closed.out) ||
                            (n.number == STDERR_FILENO && closed.err);
    const int fl = was_closed ? -1 : ::fcntl(n.number, F_GETFL);
    if (fl == -1)
        n.why = "descriptor " + std::to_string(n.number) + " is not open";
    else if ((fl & O_ACCMODE) == O_RDONLY) // O_PATH too
        n.why = "descriptor " + std::to_string(n.number) + " is not open for writing";
    else if ((n.fd = ::fcntl(n.number, F_DUPFD_CLOEXEC, 3)) < 0)
        n.why = std::strerror(errno);
    return n;
}

// Refuses an input that is the output, as cat does: reading one's own
// output never ends, or reads back what was written.  Only a regular file
// can be both.
bool inputs_differ_from_output(const Options &o, const ClosedStreams &closed,
                               const NamedOutput &named) {
    struct stat out_st {};
    const bool to_file = !o.output.empty() && o.output != "-";
    const int got = named.number >= 0 ? (named.fd >= 0 ? ::fstat(named.fd, &out_st) : -1)
                    : to_file         ? ::stat(o.output.c_str(), &out_st)
                                      : ::fstat(STDOUT_FILENO, &out_st);
    if (got != 0) return true;
    if (!S_ISREG(out_st.st_mode)) return true;
    for (const auto &name : o.files) {
        struct stat in_st {};
        const bool is_stdin = name == "-";
        if (is_stdin && closed.in) continue;
        if (is_stdin ? ::fstat(STDIN_FILENO, &in_st) != 0 : ::stat(name.c_str(), &in_st) != 0)
            continue;
        if (in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
            message((is_stdin ? std::string("standard input") : "input file " + quoted(name)) +
                    " is also the " + (to_file ? "output file" : "standard output"));
            return false;
        }
    }
    return true;
}

// --guess: one line per input, its code and line ends as guessed.
int guess_all(Options &o, const ClosedStreams &closed) {
    if (o.files.empty()) o.files.emplace_back("-");
    int status = kExitOk;
    for (const auto &name : o.files) {
        Source src;
        const int fd = open_input(name, src, closed);
        if (fd < 0) {
            status = kExitTrouble;
            continue;
        }
        Guessed gs;
        const bool read = guess_input(fd, src.name, gs);
        if (fd != STDIN_FILENO) ::close(fd);
        if (!read) {
            status = kExitTrouble;
            continue;
        }
        if (gs.g.code == nullptr && status == kExitOk) status = kExitIncomplete;
        std::printf("%s: %s\n", src.name.c_str(), describe(gs.g).c_str());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = errno;
        if (err != EPIPE) message(std::string("cannot write output: ") + std::strerror(err));
        return kExitTrouble;
    }
    return status;
}

// The code -f auto converts an input from, NULL after a message: the
// guess, ASCII read as UTF-8.
const char *auto_code(int fd, const Source &src, const Options &o, Guessed &gs) {
    if (!guess_input(fd, src.name, gs)) return nullptr;
    if (gs.g.code == nullptr) {
        message(src.name + ": cannot guess its code: its bytes are valid in none of the codes "
                           "guessed (name the code with -f)");
        return nullptr;
    }
    if (o.verbose) message(src.name + ": guessed " + describe(gs.g));
    return std::strcmp(gs.g.code, "ASCII") == 0 ? "UTF-8" : gs.g.code;
}

int convert_all(Options &o, icv_host_t *h, const ClosedStreams &closed, const NamedOutput &named) {
    const int flags = o.flags();
    if (o.files.empty()) o.files.emplace_back("-");
    if (!inputs_differ_from_output(o, closed, named)) return kExitTrouble;
    Output out(STDOUT_FILENO, "(standard output)");
    if (named.number >= 0) {
        if (named.fd < 0) {
            message("cannot open output file " + quoted(o.output) + ": " + named.why);
            return kExitTrouble;
        }
        out.use_descriptor(named.fd, o.output);
    } else if (!o.output.empty() && o.output != "-") {
        if (!out.open_file(o.output)) return kExitTrouble;
    } else if (closed.out) {
        message("cannot write output: standard output is closed");
        return kExitTrouble;
    }

    Tally tally;
    const bool warn = !o.unmapped_chosen();
    const Mark to_mark = mark_of(o.to);
    std::optional<Explainer> explainer;
    std::optional<Streamer> streamer;
    std::optional<Parallel> parallel;
    std::string streamer_from;     // the input code the streamer was made for
    icv_host_t *guessed = nullptr; // -f auto: the current input's handle
    const auto make = [&](icv_host_t *handle, const std::string &from) {
        streamer.reset();
        parallel.reset();
        explainer.reset();
        if (o.explain) explainer.emplace(out, from, o.to, flags);
        const Conversion conv{handle, from, o.to, flags, o.newline};
        streamer.emplace(conv, out, o.read_size, tally, warn, explainer ? &*explainer : nullptr);
        // --explain shows one character at a time: on one thread.
        parallel.emplace(conv, o.read_size, warn, explainer ? 1 : o.jobs_or_cores());
        // A leading mark of Unicode input is a signature: kept only as a
        // character for Unicode output that asked for nothing else.  A
        // code whose reader takes its byte order from the mark never
        // converts it.
        const Mark m = mark_of(from);
        const bool drop =
            m.unicode && !m.by_mark && (!to_mark.unicode || o.remove_mark || o.add_mark);
        streamer->drop_mark(drop ? m.bytes : std::string());
        parallel->drop_mark(drop ? m.bytes : std::string());
        streamer_from = from;
    };
    if (!o.auto_from) make(h, o.from);
    // UTF-16 and UTF-32 output begin with a mark of their own writer's.
    bool marked = !o.add_mark || o.explain || to_mark.by_mark;
    int status = kExitOk;
    bool converted = false; // some input was read to its end or its failure
    for (const auto &name : o.files) {
        Source src;
        if (o.verbose)
            message("converting " + (name == "-" ? std::string("(standard input)") : quoted(name)));
        const int fd = open_input(name, src, closed);
        if (fd < 0) {
            status = kExitTrouble;
            continue;
        }
        Guessed gs;
        if (o.auto_from) {
            const char *from = auto_code(fd, src, o, gs);
            icv_host_t *next =
                from == nullptr ? nullptr : icv_host_open_flags(o.to.c_str(), from, nullptr, flags);
            if (from != nullptr && next == nullptr) {
                std::string why =
                    src.name + ": guessed " + describe(gs.g) + ", but " + icv_host_error();
                // The bytes of CP932 are PCK's; only some characters map otherwise.
                if (std::strcmp(from, "CP932") == 0) why += " (-f PCK reads the same bytes)";
                message(why);
            }
            if (next == nullptr) {
                if (fd != STDIN_FILENO) ::close(fd);
                status = kExitTrouble;
                continue;
            }
            streamer.reset();
            if (guessed != nullptr) icv_host_close(guessed);
            guessed = next;
            make(guessed, from);
        }
        if (!marked) {
            out.write(to_mark.bytes.data(), to_mark.bytes.size());
            marked = true;
        }
        if (explainer) explainer->begin(o.files.size() > 1 ? src.name : "");
        // A guessed input whose head was read already goes on one thread.
        int r = fd != STDIN_FILENO && gs.head.empty() ? parallel->run(fd, src, out, tally) : -1;
        if (r < 0) r = streamer->run(fd, src, std::move(gs.head));
        if (fd != STDIN_FILENO) ::close(fd);
        if (r != kExitTrouble) converted = true;
        if (r == kExitIncomplete) {
            // Going on would leave a hole in the output.
            if (status == kExitOk) status = kExitIncomplete;
            break;
        }
        if (r != kExitOk) status = kExitTrouble;
    }
    streamer.reset();
    parallel.reset();
    explainer.reset();
    if (guessed != nullptr) icv_host_close(guessed);
    // An output file is replaced only by a run that produced output for it.
    out.finish(converted || out.written() > 0);

    if (o.stats) message(stats_line(tally, form_of(streamer_from), flags));
    // Characters lost to '?' without a word would go unnoticed.
    if (warn && tally.unmapped > 0) {
        if (!o.silent) message(unmapped_warning(tally));
        if (status == kExitOk) status = kExitIncomplete;
    }
    return status;
}

// --in-place: one FILE converted into a temporary file beside it, which
// replaces it only when the conversion wholly succeeded (status 0) and
// differs from what the file holds; anything else leaves the file as it
// was.  Returns the file's exit status.
int edit_one(const Options &o, icv_host_t *h, const std::string &name,
             std::vector<std::string> &edited, Tally &total) {
    const std::string shown = quoted(name), prefix = name_for_prefix(name);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        const int err = errno;
        message("cannot open input file " + shown + ": " + std::strerror(err));
        return kExitTrouble;
    }
    // A FIFO would be drained, a device read forever; a directory is no text.
    if (!S_ISREG(st.st_mode)) {
        message(prefix + ": left as it was: not a regular file");
        return kExitTrouble;
    }
    // The same file named twice (or through a symbolic link) would be
    // converted twice.  Hard links are names of their own: each is edited,
    // each becoming a file of its own.
    char buf[PATH_MAX];
    const std::string resolved = ::realpath(name.c_str(), buf) != nullptr ? buf : name;
    for (const auto &e : edited)
        if (e == resolved) {
            if (!o.silent) message(prefix + ": the same file as an earlier one, converted once");
            return kExitOk;
        }
    edited.push_back(resolved);
    // A file its owner made read-only is not rewritten behind their back,
    // though the directory would allow it.
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
        const int err = errno;
        message(prefix + ": left as it was: " + std::strerror(err));
        return kExitTrouble;
    }
    Source src;
    src.name = name_for_prefix(name);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        message("cannot open input file " + shown + ": " +
                (fd < 0 ? std::strerror(err) : "not a regular file"));
        if (fd >= 0) ::close(fd);
        return kExitTrouble;
    }
    if (o.verbose) message("converting " + shown);
    // -f auto: each file is guessed (without reading it: it is mapped) and
    // converted through a conversion of its own.
    std::string from = o.from;
    std::unique_ptr<icv_host_t, int (*)(icv_host_t *)> guessed(nullptr, icv_host_close);
    if (o.auto_from) {
        Guessed gs;
        const char *code = auto_code(fd, src, o, gs);
        if (code != nullptr && gs.head.empty())
            guessed.reset(icv_host_open_flags(o.to.c_str(), code, nullptr, o.flags()));
        if (guessed == nullptr) {
            if (code != nullptr)
                message(src.name + ": guessed " + describe(gs.g) + ", but " + icv_host_error());
            message(prefix + ": left as it was");
            ::close(fd);
            return kExitTrouble;
        }
        h = guessed.get();
        from = code;
    }
    const bool warn = !o.unmapped_chosen();
    Tally tally;
    int status = kExitOk;
    bool replaced = false;
    icv_host_convert(h, nullptr, nullptr, nullptr, nullptr); // a stream of its own
    try {
        Output out(-1, name);
        if (!out.open_replacement(name, st)) {
            ::close(fd);
            return kExitTrouble;
        }
        const Conversion conv{h, from, o.to, o.flags(), o.newline};
        Streamer streamer(conv, out, o.read_size, tally, warn);
        Parallel parallel(conv, o.read_size, warn, o.jobs_or_cores());
        // Byte-order marks as convert_all treats them.
        const Mark from_mark = mark_of(from), to_mark = mark_of(o.to);
        const bool drop = from_mark.unicode && !from_mark.by_mark &&
                          (!to_mark.unicode || o.remove_mark || o.add_mark);
        streamer.drop_mark(drop ? from_mark.bytes : std::string());
        parallel.drop_mark(drop ? from_mark.bytes : std::string());
        if (o.add_mark && !to_mark.by_mark) out.write(to_mark.bytes.data(), to_mark.bytes.size());
        status = parallel.run(fd, src, out, tally);
        if (status < 0) status = streamer.run(fd, src);
        // A '?' written for a character without a mapping is a loss.
        if (warn && tally.unmapped > 0) {
            if (!o.silent) message(unmapped_warning(tally));
            status = std::max(status, kExitIncomplete);
        }
        if (status == kExitOk)
            replaced = out.finish_replacement(o.keep_time);
        else
            out.finish(false);
    } catch (const OutputFailed &) {
        status = kExitTrouble;
    }
    ::close(fd);
    total.unmapped += tally.unmapped;
    total.illegal += tally.illegal;
    total.incomplete += tally.incomplete;
    if (!o.silent && status != kExitOk) message(prefix + ": left as it was");
    if (!o.silent && replaced) message(prefix + ": converted");
    return status;
}

int edit_all(const Options &o, icv_host_t *h) {
    std::vector<std::string> edited;
    Tally total;
    int status = kExitOk;
    for (const auto &name : o.files)
        status = std::max(status, edit_one(o, h, name, edited, total));
    if (o.stats) message(stats_line(total, form_of(o.from), o.flags()));
    return status;
}

// Why a conversion does not open, in the host's words; an unknown code
// name gets the names near it too.
void report_open_failure(const Options &o) {
    const int err = errno;
    message(icv_host_error());
    if (err != EINVAL) return;
    for (const std::string *name : {&o.from, &o.to})
        if (icv_host_name_ok(name->c_str()) && !known_code(*name)) {
            message(unknown_code_message(*name));
            return;
        }
}

int run(int argc, char **argv) {
    // A closed output pipe ends the program quietly, as for any filter,
    // whatever disposition the parent left.
    std::signal(SIGPIPE, SIG_DFL);
    // A file-size limit is a write error, reported like a full disk, not a
    // silent death that leaves a temporary file behind.
    std::signal(SIGXFSZ, SIG_IGN);

    const ClosedStreams closed = open_closed_streams();
    Options o = parse_args(argc, argv);
    if (o.list) return list_conversions(o.verbose);
    if (o.guess) return guess_all(o, closed);
    if (o.add_mark && !mark_of(o.to).unicode) {
        message("--add-bom: " + quoted(o.to) +
                " output has no byte-order mark (UTF-8, UTF-16 and UTF-32 output have one)");
        return kExitTrouble;
    }
    const NamedOutput named = take_named_output(o, closed);

    // -f auto opens a conversion per input, from its guessed code; the
    // target alone is checked here, through a conversion to it from UTF-8.
    icv_host_t *h = o.auto_from
                        ? nullptr
                        : icv_host_open_flags(o.to.c_str(), o.from.c_str(), nullptr, o.flags());
    if (!o.auto_from && h == nullptr) {
        report_open_failure(o);
        return kExitTrouble;
    }
    if (o.auto_from && !known_code(o.to)) {
        message(unknown_code_message(o.to));
        return kExitTrouble;
    }
    int status;
    try {
        status = o.in_place ? edit_all(o, h) : convert_all(o, h, closed, named);
    } catch (const std::bad_alloc &) {
        // Buffers were made smaller and the reading thread left out first;
        // there is not even room for that.  An output file is left as it
        // was: the Output's destructor removed its temporary file.
        message("out of memory");
        status = kExitTrouble;
    }
    if (h != nullptr) icv_host_close(h);
    return status;
}

} // namespace
} // namespace icvconv

int main(int argc, char **argv) {
    try {
        return icvconv::run(argc, argv);
    } catch (const std::bad_alloc &) {
        // Options, listings and messages allocate too; no room even to say
        // more than this.
        std::fputs("icvconv: out of memory\n", stderr);
        return icvconv::kExitTrouble;
    }
}
