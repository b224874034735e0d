// icvconv's output: a buffered writer on a file descriptor, and the file it
// lands in.  An output file that is a regular file is written beside it
// under a temporary name and renamed into place at the end, so that a
// missing input, a signal, a full disk or a crash never leaves it
// truncated or half-written.
#ifndef ICV_CLI_ICVCONV_OUTPUT_H
#define ICV_CLI_ICVCONV_OUTPUT_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace icvconv {

// The descriptor of this process that an output name stands for, however
// spelt: /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N, /proc/self/fd/N,
// /proc/PID/fd/N with the program's own PID, or a symbolic link to one of
// them.  -1 for any other name.
int descriptor_named(const std::string &path);

// What an Output that replaces a file (--in-place) throws where others end
// the program: the message is out, and the other files go on.
struct OutputFailed {};

// A write error ends the program with status 2, after the message; a
// closed pipe ends it quietly.
//
// Into a regular file, whole buffers are written on a thread of their own,
// so that the kernel's copy of the output overlaps reading and converting
// the input; the output is the same bytes in the same order.
class Output {
  public:
    Output(int fd, std::string name);
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // Opens the output file `path`: a temporary file beside a regular file
    // (or beside where a new one will be), the file itself otherwise (a
    // FIFO, a terminal, a device).  Returns false after a message.
    bool open_file(const std::string &path);
    // Writes to fd, a copy of the descriptor that `path` names, where it
    // stands and in its mode: the file behind it is never truncated or
    // replaced.  The copy is closed at the end.
    void use_descriptor(int fd, const std::string &path);
    void write(const void *data, size_t n);
    void print(const std::string &s) { write(s.data(), s.size()); }
    // Writes the first n bytes of buf, as write() does.  When a writing
    // thread takes them, buf comes back as another buffer of its size, so
    // that nothing is copied.
    void write_buffer(std::vector<char> &buf, size_t n);
    void flush();
    // Flushes, syncs a regular file and closes; reports any failure.  With
    // keep false a temporary file is removed and the file it stands for is
    // left as it was; otherwise it replaces that file, with its permissions.
    void finish(bool keep = true);
    // --in-place: a temporary file beside the regular file `path` (the
    // target of a symbolic link), which st describes, to replace it with.
    // It gets the file's owner and group where the process may give them,
    // and its mode, less the set-id bit of an owner or group not kept; a
    // file whose owner or group cannot be kept when that would let someone
    // new in (the owner's bits now ours, the group's bits another group's)
    // is refused.  Returns false after a message.  A write error throws
    // OutputFailed, and nothing falls back to writing the file itself.
    bool open_replacement(const std::string &path, const struct stat &st);
    // Ends a replacement: false when the output is the file's content
    // already, which is then left alone (inode, times and links); true
    // when it replaced the file, with its access and modification times
    // when keep_time.
    bool finish_replacement(bool keep_time);
    // Keeps the output in *into instead of writing it, for a piece of an
    // input converted on a thread of its own; flushing then does nothing.
    void collect(std::vector<char> *into) { collect_ = into; }
    // Bytes handed to write() so far.
    unsigned long long written() const { return written_; }

  private:
    class Writer;
    bool writing_thread();
    void write_all(const char *p, size_t n);
    [[noreturn]] void fail(int err) const;
    int fd_;
    std::string name_;
    std::string temp_;        // the temporary file, while there is one
    std::string target_;      // the file it replaces
    int mode_ = 0;            // the permission bits it gets
    bool in_place_ = false;   // no temporary file could be made beside it
    bool replacing_ = false;  // --in-place: failures throw OutputFailed
    struct stat original_ {}; // the file replaced, as it was
    std::vector<char> buf_;
    unsigned long long written_ = 0;
    bool writer_tried_ = false;
    std::unique_ptr<Writer> writer_;
    std::vector<char> *collect_ = nullptr;
};

} // namespace icvconv

#endif
