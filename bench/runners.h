// The contenders: a module of the family loaded by name, glibc iconv and
// ICU, each converting a whole buffer.
#ifndef ICV_BENCH_RUNNERS_H
#define ICV_BENCH_RUNNERS_H

#include "forms.h"

#include <icv/icv_module.h>

#include <unicode/ucnv.h>

#include <iconv.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Conversion {
    bool ok = false;     // reached the end of the input and of the reset
    size_t written = 0;  // output bytes
    size_t nonident = 0; // the descriptor's count after the last conversion call
};

// One module, loaded with its own symbols (every module exports the same
// names), kept loaded for the program's life.
class Module {
  public:
    static Module load(const std::filesystem::path &dir, const std::string &name);

    const std::string &name() const { return name_; }
    const std::string &path() const { return path_; }
    icv_state_t *open(int flags) const;
    void close(icv_state_t *cd) const { close_(cd); }
    size_t iconv(icv_state_t *cd, char **in, size_t *inleft, char **out, size_t *outleft) const {
        return iconv_(cd, in, inleft, out, outleft);
    }
    // Converts `bytes` of input, at most `chunk` per call, and ends with
    // the reset call that returns to the initial shift state.  A call that
    // stops at a unit split by the chunk's end (EINVAL) leaves it for the
    // next call, as a stream reader would.
    Conversion convert(icv_state_t *cd, const char *in, size_t bytes, char *out, size_t room,
                       size_t chunk) const;
    // The same through a descriptor of its own.
    Conversion convert(int flags, const char *in, size_t bytes, char *out, size_t room,
                       size_t chunk) const;

  private:
    std::string name_, path_;
    icv_state_t *(*open_attr_)(int, void *) = nullptr;
    size_t (*iconv_)(icv_state_t *, char **, size_t *, char **, size_t *) = nullptr;
    void (*close_)(icv_state_t *) = nullptr;
};

// glibc iconv.  With `ignore` the descriptor was opened with //IGNORE:
// glibc then skips what it cannot convert but still reports EILSEQ once the
// rest is converted, so the loop goes on while it makes progress and skips
// one unit of `unit` bytes itself otherwise.
class Glibc {
  public:
    Glibc(const char *to, const char *from, bool ignore);
    ~Glibc();
    Glibc(const Glibc &) = delete;
    Glibc &operator=(const Glibc &) = delete;
    Conversion convert(const char *in, size_t bytes, char *out, size_t room, size_t unit) const;

  private:
    iconv_t cd_;
    bool ignore_;
};

// ICU through its UTF-16 pivot, with the substitution callbacks (ICU's
// default) or, with `skip`, the skip callbacks in both directions.
class Icu {
  public:
    Icu(const char *to, const char *from, bool skip);
    ~Icu();
    Icu(const Icu &) = delete;
    Icu &operator=(const Icu &) = delete;
    Conversion convert(const char *in, size_t bytes, char *out, size_t room);
    std::string to_name() const;
    std::string from_name() const;

  private:
    UConverter *from_ = nullptr, *to_ = nullptr;
    std::vector<UChar> pivot_ = std::vector<UChar>(16384);
};

} // namespace bench

#endif
