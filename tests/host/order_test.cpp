// libicvhost built with its test points: a thread is stopped at a point
// inside the host while the test does other opens and closes, so that an
// interleaving which threads meet only rarely is run every time.
#include <icv/icvhost.h>

#include "../support/test_files.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The point armed, and the one thread stopped at it.
struct Points {
    std::mutex mutex;
    std::condition_variable changed;
    std::string armed;
    bool stopped = false;
    bool resume = false;
};

Points g_points;

} // namespace

extern "C" void icv_host_test_point(const char *name) {
    std::unique_lock<std::mutex> lock(g_points.mutex);
    if (g_points.armed.empty() || g_points.armed != name) return;
    g_points.armed.clear();
    g_points.stopped = true;
    g_points.changed.notify_all();
    g_points.changed.wait(lock, [] { return g_points.resume; });
}

namespace {

// Runs work on a thread of its own, stopped by the host at point.
class StoppedThread {
  public:
    StoppedThread(const char *point, std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(g_points.mutex);
            g_points.armed = point;
            g_points.stopped = g_points.resume = false;
        }
        thread_ = std::thread([this, work = std::move(work)] {
            work();
            std::lock_guard<std::mutex> lock(g_points.mutex);
            done_ = true;
            g_points.changed.notify_all();
        });
    }
    ~StoppedThread() { resume(); }
    StoppedThread(const StoppedThread &) = delete;
    StoppedThread &operator=(const StoppedThread &) = delete;

    // True once the thread is stopped at the point; false if its work ended
    // without reaching it.
    bool wait_stopped() {
        std::unique_lock<std::mutex> lock(g_points.mutex);
        g_points.changed.wait(lock, [this] { return g_points.stopped || done_; });
        return g_points.stopped;
    }
    // Lets the thread go on and waits for its work to end.
    void resume() {
        {
            std::lock_guard<std::mutex> lock(g_points.mutex);
            g_points.armed.clear();
            g_points.resume = true;
            g_points.changed.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::thread thread_;
    bool done_ = false; // guarded by g_points.mutex
};

// Descriptor names under which the loader finds a resident object although
// the descriptor is closed or holds another file: a later load through a
// descriptor of that number would get the wrong module.  Only closed
// descriptors and regular files are tried, so nothing blocks.
std::string stale_names() {
    std::string stale;
    for (int fd = 0; fd < 256; ++fd) {
        struct stat st {};
        const bool is_open = fstat(fd, &st) == 0;
        if (is_open && !S_ISREG(st.st_mode)) continue;
        const std::string name = "/proc/self/fd/" + std::to_string(fd);
        void *found = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (found == nullptr) continue;
        void *own = nullptr;
        if (is_open) {
            std::error_code ec;
            const fs::path file = fs::read_symlink(name, ec);
            if (!ec) own = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        }
        if (own != found)
            stale += " " + std::to_string(fd) + (is_open ? " (another file)" : " (closed)");
        if (own != nullptr) dlclose(own);
        dlclose(found);
    }
    return stale;
}

// U+3042 in UTF-32LE, as the fixture copies it and as the real module
// writes it in wchar_t-eucJP.
const std::string kText("\x42\x30\x00\x00", 4), kEucwchar("\x22\x12\x00\x30", 4);

// What h makes of kText, or "failed".
std::string convert(icv_host_t *h) {
    std::string in = kText, out(8, '\0');
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    if (icv_host_convert(h, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return "failed";
    out.resize(out.size() - ol);
    return out;
}

// The fixture module in a directory of its own, which the host loads and
// unloads, and the program itself may hold.
class Unload : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file(FIXTURE_ECHO, file_);
        fds_ = icvtest::open_fd_count();
    }
    void TearDown() override {
        if (own_ != nullptr) dlclose(own_);
    }
    icv_host_t *open_echo() {
        icv_host_t *h = icv_host_open("TEST", "ECHO", dir_.path().c_str());
        EXPECT_NE(h, nullptr) << icv_host_error();
        return h;
    }
    void hold() {
        own_ = dlopen(file_.c_str(), RTLD_NOW);
        EXPECT_NE(own_, nullptr) << dlerror();
    }
    void let_go() {
        if (own_ != nullptr) dlclose(own_);
        own_ = nullptr;
    }
    bool loaded() {
        void *h = dlopen(file_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h != nullptr) dlclose(h);
        return h != nullptr;
    }

    icvtest::TempDir dir_;
    const std::string file_ = dir_.file("ECHO_TO_TEST.so");
    void *own_ = nullptr; // the program's own handle
    int fds_ = 0;         // descriptors open before the test
};

// The last close of a module unloads it and then checks, outside the lock,
// whether its file is still resident, to know whether the descriptors it
// was loaded through may be closed.  The close is stopped just after that
// check while the file is loaded, held and closed again, and the check's
// answer is out of date when it goes on.
TEST_F(Unload, ACheckThatALoadOvertookClosesNoNameInUseAndKeepsNoneUnused) {
    struct Case {
        const char *name;
        bool held_before; // the program holds the file when the close begins
        std::function<void()> meanwhile;
        bool held_after;
    } cases[] = {
        {"loaded again and held by the program: the new copy's names stay open", false,
         [&] {
             icv_host_t *h = open_echo();
             hold();
             if (h != nullptr) {
                 EXPECT_EQ(icv_host_close(h), 0);
             }
         },
         true},
        {"the program lets go and the file is loaded and closed again: no descriptor stays", true,
         [&] {
             let_go();
             icv_host_t *h = open_echo();
             if (h != nullptr) {
                 EXPECT_EQ(icv_host_close(h), 0);
             }
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.held_before) hold();
        icv_host_t *first = open_echo();
        ASSERT_NE(first, nullptr);
        {
            StoppedThread closer("forget-checked", [&] { EXPECT_EQ(icv_host_close(first), 0); });
            ASSERT_TRUE(closer.wait_stopped()) << "the close did not stop after its check";
            c.meanwhile();
            closer.resume();
        }
        EXPECT_EQ(stale_names(), "");
        // Another module loaded now is that module, whatever descriptor
        // number it gets: each round takes the lowest free number first, so
        // the host's descriptors move up one.
        std::vector<int> taken;
        for (int round = 0; round < 8; ++round) {
            icv_host_t *real = icv_host_open("wchar_t-eucJP", "UTF-32LE", BUILD_MODULE_DIR);
            EXPECT_NE(real, nullptr) << icv_host_error();
            if (real == nullptr) break;
            EXPECT_EQ(convert(real), kEucwchar) << "round " << round;
            EXPECT_EQ(icv_host_close(real), 0);
            taken.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
        for (const int fd : taken)
            ::close(fd);

        EXPECT_EQ(loaded(), c.held_after);
        if (!c.held_after) {
            EXPECT_EQ(icvtest::open_fd_count(), fds_) << "descriptors kept for a file nobody holds";
        }
        // Once the program lets go, a last open and close leaves nothing.
        let_go();
        icv_host_t *last = open_echo();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(convert(last), kText);
        EXPECT_EQ(icv_host_close(last), 0);
        EXPECT_FALSE(loaded());
        EXPECT_EQ(icvtest::open_fd_count(), fds_) << "descriptors left open";
    }
}

} // namespace
