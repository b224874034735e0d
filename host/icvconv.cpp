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

int convert_all(Options &o, icv_host_t *h) {
    const int flags = o.flags();
    int out_fd = STDOUT_FILENO;
    std::string out_name = "(standard output)";
    if (!o.output.empty() && o.output != "-") {
        // Truncated only once it is known not to be one of the inputs:
        // `-o F F` must not destroy F before reading it.
        out_fd = ::open(o.output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (out_fd < 0) {
            const int err = errno;
            message("cannot open output file '" + o.output + "': " + std::strerror(err));
            return kExitTrouble;
        }
        struct stat out_st {};
        if (::fstat(out_fd, &out_st) == 0 && S_ISREG(out_st.st_mode)) {
            for (const auto &name : o.files) {
                struct stat in_st {};
                if (name != "-" && ::stat(name.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
                    in_st.st_ino == out_st.st_ino) {
                    message("input file '" + name + "' is also the output file");
                    ::close(out_fd);
                    return kExitTrouble;
                }
            }
            if (::ftruncate(out_fd, 0) != 0) {
                const int err = errno;
                message("cannot truncate output file '" + o.output + "': " + std::strerror(err));
                ::close(out_fd);
                return kExitTrouble;
            }
        }
        out_name = o.output;
    }
    Output out(out_fd, out_name);

    if (o.files.empty())
        o.files.emplace_back("-");
    const Conversion conv{h, o.from, o.to, flags};
    Tally tally;
    std::optional<Explainer> explainer;
    if (o.explain)
        explainer.emplace(out, o.from, o.to, flags);
    Streamer streamer(conv, out, o.read_size, tally, false, explainer ? &*explainer : nullptr);
    int status = kExitOk;
    for (const auto &name : o.files) {
        Source src;
        const int fd = open_input(name, src);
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
            std::fprintf(stderr, "icvconv: %zu non-identical conversion%s\n", count, count == 1 ? "" : "s");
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

    Options o = parse_args(argc, argv);
    if (o.list)
        return list_conversions();

    icv_host_t *h = icv_host_open_flags(o.to.c_str(), o.from.c_str(), nullptr, o.flags());
    if (h == nullptr) {
        message(icv_host_error());
        return kExitTrouble;
    }
    const int status = convert_all(o, h);
    icv_host_close(h);
    return status;
}
