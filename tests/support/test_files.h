// Test helpers shared by the suites that drive icvconv and the host library:
// UTF-32LE input bytes, whole-file reads and writes, scratch directories,
// and the count of descriptors open in this process.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace icvtest {

// Descriptors open in this process (without the one that reads the count);
// allocates nothing, so it serves tests that make allocations fail.
inline int open_fd_count() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

using Bytes = std::vector<unsigned char>;

// Appends one UTF-32LE unit.
inline void put_unit(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline Bytes units(std::initializer_list<uint32_t> vs) {
    Bytes b;
    for (uint32_t v : vs)
        put_unit(b, v);
    return b;
}

inline Bytes ascii_units(const std::string &s) {
    Bytes b;
    for (unsigned char c : s)
        put_unit(b, c);
    return b;
}

inline Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The whole file (empty when it cannot be read), in blocks: a character at a
// time through an iterator took seconds for the command's larger outputs
// under the sanitizers.
inline Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    Bytes b;
    constexpr std::size_t kBlock = 1 << 16;
    while (f) {
        const std::size_t had = b.size();
        b.resize(had + kBlock);
        f.read(reinterpret_cast<char *>(b.data() + had), static_cast<std::streamsize>(kBlock));
        b.resize(had + static_cast<std::size_t>(f.gcount()));
    }
    return b;
}

inline void write_file(const std::string &path, const Bytes &b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

// A scratch directory, removed with the object even when a test took its
// permissions away.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/icv-test-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = tmpl;
    }
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string put(const std::string &name, const Bytes &content) const {
        write_file(file(name), content);
        return file(name);
    }

  private:
    std::string path_;
};

} // namespace icvtest
