// Pieces of icvconv shared by the streaming converter and --explain.
#ifndef ICV_HOST_ICVCONV_H
#define ICV_HOST_ICVCONV_H

#include <icv/icvhost.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace icvconv {

// Exit statuses, as iconv(1) users expect them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitIncomplete = 1; // input not wholly converted
inline constexpr int kExitTrouble = 2;    // usage, file, module and output errors

// Writes "icvconv: " and the message to standard error.
void message(const std::string &s);

[[noreturn]] void die_write_error(int err);

// Buffered writer on a file descriptor.  A write error ends the program
// with status 2, after the message; a closed pipe ends it by SIGPIPE.
class Output {
public:
    Output(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    void write(const void *data, size_t n);
    void print(const std::string &s) { write(s.data(), s.size()); }
    void flush();
    // Flushes, syncs a regular file and closes; reports any failure.
    void finish();

private:
    void write_all(const char *p, size_t n);
    int fd_;
    std::string name_;
    std::vector<char> buf_;
};

// Where a file's input stands: its name for messages and the file offset
// of the first byte not yet consumed.
struct Source {
    std::string name;
    uint64_t offset = 0;
};

uint32_t unit_at(const unsigned char *p);

// True when the 24 bytes at p are the hex text "IL--XY" or "NI--XY" (X, Y
// in 0-9 A-F) as UTF-32LE units: what the module restores with a restore
// flag set.
bool is_hex_text(const unsigned char *p);

// Length of the prefix of the n bytes at p that can be converted now
// without changing the result, when more input may follow: whole units,
// and with restore on, never a unit that might begin hex text whose end
// has not been read yet.
size_t convertible_prefix(const unsigned char *p, size_t n, bool restore);

bool unit_is_legal(uint32_t u);

// Error messages for a failed conversion call, from errno and the input
// that stands at the failing position.
void report_failure(int err, const Source &src, const unsigned char *at, size_t left);

// Converts one input stream unit by unit, writing the table; returns an
// exit status.  The caller resets the descriptor between files.
int explain_stream(icv_host_t *h, int fd, Source &src, Output &out, size_t read_size,
                   int flags, bool header);

} // namespace icvconv

#endif
