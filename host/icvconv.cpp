// icvconv: converts files through a conversion module, in the manner of
// iconv(1).  This file ties the pieces together: options, the output, the
// streamer or the --explain view for each input, and the exit status.
#include "icvconv_explain.h"
#include "icvconv_messages.h"
#include "icvconv_options.h"
#include "icvconv_output.h"
#include "icvconv_streamer.h"
#include "icvconv_tally.h"

#include <icv/icvhost.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace icvconv {
namespace {

int list_conversions() {
    const std::string dirname = icv_host_moduledir(nullptr);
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
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = errno;
        if (err != EPIPE)
            message(std::string("cannot write output: ") + std::strerror(err));
        return kExitTrouble;
    }
    return kExitOk;
}

// Descriptors 0 to 2 that were closed when the program started.  Each is
// opened on /dev/null, so that no file the program opens takes its number
// (an output file as descriptor 2 would receive the messages).
struct ClosedStreams {
    bool in = false, out = false;
};

ClosedStreams open_closed_streams() {
    ClosedStreams c;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got != fd) // cannot be had: nothing may take the number either
            std::_Exit(kExitTrouble);
        if (fd == 0)
            c.in = true;
        if (fd == 1)
            c.out = true;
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
    src.name = name;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        message("cannot open input file '" + name + "': " + std::strerror(err));
    }
    return fd;
}

// Refuses an input that is the output, as cat does: reading one's own
// output never ends, or reads back what was written.  Only a regular file
// can be both.
bool inputs_differ_from_output(const Options &o, const ClosedStreams &closed) {
    struct stat out_st {};
    const bool to_file = !o.output.empty() && o.output != "-";
    if (to_file ? ::stat(o.output.c_str(), &out_st) != 0 : ::fstat(STDOUT_FILENO, &out_st) != 0)
        return true;
    if (!S_ISREG(out_st.st_mode))
        return true;
    for (const auto &name : o.files) {
        struct stat in_st {};
        const bool is_stdin = name == "-";
        if (is_stdin && closed.in)
            continue;
        if (is_stdin ? ::fstat(STDIN_FILENO, &in_st) != 0 : ::stat(name.c_str(), &in_st) != 0)
            continue;
        if (in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
            message((is_stdin ? std::string("standard input") : "input file '" + name + "'") +
                    " is also the " + (to_file ? "output file" : "standard output"));
            return false;
        }
    }
    return true;
}

int convert_all(Options &o, icv_host_t *h, const ClosedStreams &closed) {
    const int flags = o.flags();
    if (o.files.empty())
        o.files.emplace_back("-");
    if (!inputs_differ_from_output(o, closed))
        return kExitTrouble;
    Output out(STDOUT_FILENO, "(standard output)");
    if (!o.output.empty() && o.output != "-") {
        if (!out.open_file(o.output))
            return kExitTrouble;
    } else if (closed.out) {
        message("cannot write output: standard output is closed");
        return kExitTrouble;
    }

    const Conversion conv{h, o.from, o.to, flags};
    Tally tally;
    std::optional<Explainer> explainer;
    if (o.explain)
        explainer.emplace(out, o.from, o.to, flags);
    const bool warn = !o.unmapped_chosen();
    Streamer streamer(conv, out, o.read_size, tally, warn, explainer ? &*explainer : nullptr);
    int status = kExitOk;
    bool converted = false; // some input was read to its end or its failure
    for (const auto &name : o.files) {
        Source src;
        const int fd = open_input(name, src, closed);
        if (fd < 0) {
            status = kExitTrouble;
            continue;
        }
        if (explainer)
            explainer->begin(o.files.size() > 1 ? src.name : "");
        const int r = streamer.run(fd, src);
        if (fd != STDIN_FILENO)
            ::close(fd);
        // Each file is a stream of its own: nothing carries over.
        icv_host_convert(h, nullptr, nullptr, nullptr, nullptr);
        if (r != kExitTrouble)
            converted = true;
        if (r == kExitIncomplete) {
            // Going on would leave a hole in the output.
            if (status == kExitOk)
                status = kExitIncomplete;
            break;
        }
        if (r != kExitOk)
            status = kExitTrouble;
    }
    // An output file is replaced only by a run that produced output for it.
    out.finish(converted || out.written() > 0);

    if (o.stats)
        message(stats_line(tally, form_of(o.from), flags));
    // Characters lost to '?' without a word would go unnoticed.
    if (warn && tally.unmapped > 0) {
        if (!o.silent)
            message(unmapped_warning(tally));
        if (status == kExitOk)
            status = kExitIncomplete;
    }
    return status;
}

} // namespace
} // namespace icvconv

int main(int argc, char **argv) {
    using namespace icvconv;
    // A closed output pipe ends the program quietly, as for any filter,
    // whatever disposition the parent left.
    std::signal(SIGPIPE, SIG_DFL);

    const ClosedStreams closed = open_closed_streams();
    Options o = parse_args(argc, argv);
    if (o.list)
        return list_conversions();

    icv_host_t *h = icv_host_open_flags(o.to.c_str(), o.from.c_str(), nullptr, o.flags());
    if (h == nullptr) {
        message(icv_host_error());
        return kExitTrouble;
    }
    int status;
    try {
        status = convert_all(o, h, closed);
    } catch (const std::bad_alloc &) {
        // Buffers were made smaller and the reading thread left out first;
        // there is not even room for that.  An output file is left as it
        // was: the Output's destructor removed its temporary file.
        message("out of memory");
        status = kExitTrouble;
    }
    icv_host_close(h);
    return status;
}
