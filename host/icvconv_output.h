// icvconv's output: a buffered writer on a file descriptor.
#ifndef ICV_HOST_ICVCONV_OUTPUT_H
#define ICV_HOST_ICVCONV_OUTPUT_H

#include <cstddef>
#include <string>
#include <vector>

namespace icvconv {

// A write error ends the program with status 2, after the message; a
// closed pipe ends it quietly.
class Output {
public:
    Output(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    void write(const void *data, size_t n);
    void print(const std::string &s) { write(s.data(), s.size()); }
    void flush();
    // Flushes, syncs a regular file and closes; reports any failure.
    void finish();
    // Bytes handed to write() so far.
    unsigned long long written() const { return written_; }

private:
    void write_all(const char *p, size_t n);
    [[noreturn]] void fail(int err) const;
    int fd_;
    std::string name_;
    std::vector<char> buf_;
    unsigned long long written_ = 0;
};

} // namespace icvconv

#endif
