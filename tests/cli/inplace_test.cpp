// --in-place: each FILE is replaced by its conversion, whole, or left
// exactly as it was (content, inode, mode, times) when anything fails for
// it, when a signal ends the command, or when the conversion is what the
// file holds already.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace clitest {
namespace {

using icvtest::Child;
using icvtest::Finished;
using icvtest::Spawn;

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// UTF-8 and its eucJP, by the JIS X 0208 table: 東 is 0x456C, 京 0x357E.
const Bytes kUtf8 = bytes("\xe6\x9d\xb1\xe4\xba\xac\r\n");
const Bytes kEuc = bytes("\xc5\xec\xb5\xfe\r\n");

std::vector<std::string> edit(std::initializer_list<std::string> more) {
    std::vector<std::string> a = {"-f", "UTF-8", "-t", "eucJP"};
    a.insert(a.end(), more);
    return a;
}

struct stat stat_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Names in dir other than the given ones: stray temporary files.
std::vector<std::string> others(const TempDir &dir, std::initializer_list<std::string> known) {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
    }
    return found;
}

void set_mtime(const std::string &path, time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

const time_t kOld = 1000000000; // 2001

// Several files, one failing in the middle: the others are converted with
// their modes, the failing ones are left as they were, each is named once,
// and the status is the worst of them.
TEST(InPlace, SeveralFilesOneFailingInTheMiddle) {
    TempDir dir;
    struct File {
        const char *name;
        Bytes content;
        unsigned mode;
        bool converted;
    };
    const File files[] = {
        {"a.txt", kUtf8, 0640, true},
        {"bad.txt", bytes("ok\xff\n"), 0600, false},            // illegal input
        {"lost.txt", bytes("\xf0\x9f\x98\x80\n"), 0644, false}, // no mapping, no policy
        {"b.txt", kUtf8 + kUtf8, 0755, true},
    };
    std::vector<std::string> args = edit({"--in-place"});
    for (const File &f : files) {
        const std::string p = dir.put(f.name, f.content);
        ASSERT_EQ(::chmod(p.c_str(), f.mode), 0);
        set_mtime(p, kOld);
        args.push_back(p);
    }
    std::vector<struct stat> before;
    for (const File &f : files)
        before.push_back(stat_of(dir.file(f.name)));
    const Result r = run(args);
    EXPECT_EQ(r.status, 1) << r.err; // the worst: conversion failures
    for (size_t i = 0; i < std::size(files); ++i) {
        const File &f = files[i];
        SCOPED_TRACE(f.name);
        const std::string p = dir.file(f.name);
        const struct stat st = stat_of(p);
        EXPECT_EQ(st.st_mode & 07777, f.mode);
        if (f.converted) {
            EXPECT_EQ(read_file(p), f.content == kUtf8 ? kEuc : kEuc + kEuc);
            EXPECT_NE(st.st_mtime, kOld); // no --keep-time
            EXPECT_NE(r.err.find(p + ": converted\n"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(read_file(p), f.content);
            EXPECT_EQ(st.st_ino, before[i].st_ino);
            EXPECT_EQ(st.st_mtime, kOld);
            EXPECT_NE(r.err.find(p + ": left as it was\n"), std::string::npos) << r.err;
        }
    }
    EXPECT_NE(r.err.find("illegal input at byte offset 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 character without a mapping was replaced"), std::string::npos);
    EXPECT_EQ(others(dir, {"a.txt", "bad.txt", "lost.txt", "b.txt"}), std::vector<std::string>{});
}

// -f auto guesses each file on its own: eucJP and Shift_JIS files (longer
// than a few characters, so that the guess is not weak) both become UTF-8;
// a file valid in no code guessed is left as it was.
TEST(InPlace, AutoGuessesEachFile) {
    TempDir dir;
    Bytes utf8, euc, sjis;
    for (int i = 0; i < 20; ++i) {
        utf8 = utf8 +
               bytes("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe6\x9b\xb8\n");
        euc = euc + bytes("\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xca\xb8\xbd\xf1\n");
        sjis = sjis + bytes("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\x91\n");
    }
    const std::string e = dir.put("e.txt", euc), j = dir.put("j.txt", sjis);
    const std::string bad = dir.put("bad.txt", bytes("\x80\x80\x80"));
    const Result r = run({"-f", "auto", "-t", "UTF-8", "--in-place", e, j, bad});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(read_file(e), utf8);
    EXPECT_EQ(read_file(j), utf8);
    EXPECT_EQ(read_file(bad), bytes("\x80\x80\x80"));
    EXPECT_NE(r.err.find(bad + ": left as it was"), std::string::npos) << r.err;
}

// What is not a regular file is refused, and an unreadable name is an
// error; the status is 2 and the files after them are still converted.
TEST(InPlace, OnlyRegularFilesAreEdited) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string sub = dir.file("sub");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {fifo, fifo + ": left as it was: not a regular file"},
        {sub, sub + ": left as it was: not a regular file"},
        {"/dev/null", "/dev/null: left as it was: not a regular file"},
        {dir.file("none"),
         "cannot open input file '" + dir.file("none") + "': No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string after = dir.put("after.txt", kUtf8);
        const Result r = run(edit({"--in-place", c.path, after}));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "icvconv: " + c.message + "\nicvconv: " + after + ": converted\n");
        EXPECT_EQ(read_file(after), kEuc);
    }
    EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
}

// A symbolic link stays one, and the file it names is converted (once,
// when it is named too); of hard links, the name given becomes a new file
// and the other names keep the old content.
TEST(InPlace, LinksSymbolicAndHard) {
    TempDir dir;
    const std::string target = dir.put("target.txt", kUtf8);
    const std::string link = dir.file("link.txt");
    ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
    Result r = run(edit({"--in-place", link, target}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "icvconv: " + link + ": converted\nicvconv: " + target +
                         ": the same file as an earlier one, converted once\n");
    EXPECT_TRUE(S_ISLNK(stat_of(link).st_mode));
    EXPECT_EQ(read_file(target), kEuc);

    const std::string one = dir.put("one.txt", kUtf8);
    const std::string two = dir.file("two.txt");
    ASSERT_EQ(::link(one.c_str(), two.c_str()), 0);
    const ino_t ino = stat_of(one).st_ino;
    r = run(edit({"--in-place", "-s", one}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(one), kEuc);
    EXPECT_NE(stat_of(one).st_ino, ino);
    EXPECT_EQ(read_file(two), kUtf8);
    EXPECT_EQ(stat_of(two).st_ino, ino);
    EXPECT_EQ(stat_of(two).st_nlink, 1u);
}

// --keep-time and --overwrite keep the times; a file whose conversion is
// its content is left alone, inode and times, with no line.
TEST(InPlace, TimesAndUnchangedFiles) {
    TempDir dir;
    for (const char *opt : {"--keep-time", "--overwrite"}) {
        SCOPED_TRACE(opt);
        const std::string f = dir.put("f.txt", kUtf8);
        set_mtime(f, kOld);
        const std::vector<std::string> args =
            std::string(opt) == "--overwrite" ? edit({opt, f}) : edit({"--in-place", opt, f});
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const struct stat st = stat_of(f); // before reading it changes the access time
        EXPECT_EQ(st.st_mtime, kOld);
        EXPECT_EQ(st.st_atime, kOld);
        EXPECT_EQ(read_file(f), kEuc);
    }
    const std::string ascii = dir.put("ascii.txt", bytes("plain text\n"));
    set_mtime(ascii, kOld);
    const ino_t ino = stat_of(ascii).st_ino;
    const Result r = run(edit({"--in-place", ascii}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(stat_of(ascii).st_ino, ino);
    EXPECT_EQ(stat_of(ascii).st_mtime, kOld);
    EXPECT_EQ(others(dir, {"f.txt", "ascii.txt"}), std::vector<std::string>{});
}

// A write error (here a file-size limit) leaves that file as it was, and
// the next file is still converted.
TEST(InPlace, AWriteErrorLeavesTheFileAndGoesOn) {
    TempDir dir;
    Bytes big;
    for (size_t i = 0; i < 256 * 1024 / kUtf8.size(); ++i)
        big.insert(big.end(), kUtf8.begin(), kUtf8.end());
    const std::string first = dir.put("big.txt", big);
    const std::string second = dir.put("small.txt", kUtf8);
    Spawn s;
    s.args = edit({"--in-place", first, second});
    s.file_size_kib = 64;
    const Finished r = icvtest::run_icvconv(s);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "icvconv: " + first + ": cannot write output: File too large\nicvconv: " +
                         first + ": left as it was\nicvconv: " + second + ": converted\n");
    EXPECT_EQ(read_file(first), big);
    EXPECT_EQ(read_file(second), kEuc);
    EXPECT_EQ(others(dir, {"big.txt", "small.txt"}), std::vector<std::string>{});
}

// With --newline the line ends change in the file too.
TEST(InPlace, WithNewline) {
    TempDir dir;
    const std::string f = dir.put("f.txt", kUtf8);
    const Result r = run(edit({"--in-place", "-Lu", f}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(f), bytes("\xc5\xec\xb5\xfe\n"));
}

TEST(InPlace, UsageErrors) {
    TempDir dir;
    const std::string f = dir.put("f.txt", kUtf8);
    const std::vector<std::string> cases[] = {
        edit({"--in-place", "-o", dir.file("out"), f}),
        edit({"--in-place", "--explain", f}),
        edit({"--in-place"}),
        edit({"--in-place", f, "-"}),
        edit({"--keep-time", f}),
    };
    for (const auto &args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Try 'icvconv --help'"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(f), kUtf8);
    }
    EXPECT_EQ(others(dir, {"f.txt"}), std::vector<std::string>{});
}

// A signal while the second of three files is converted: the first stays
// converted, the second and third as they were, and no temporary file is
// left (but by SIGKILL, which cannot be caught).  The command is stopped
// once its temporary file exists, so that the signal finds it at work.
TEST(InPlace, ASignalLeavesTheFileAsItWas) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        bool caught = false;
        for (size_t mib = 16; !caught && mib <= 256; mib *= 2) {
            TempDir dir;
            Bytes big;
            for (size_t i = 0; i < mib * 1024 * 1024 / kUtf8.size(); ++i)
                big.insert(big.end(), kUtf8.begin(), kUtf8.end());
            const std::string first = dir.put("1.txt", kUtf8);
            const std::string second = dir.put("2.txt", big);
            const std::string third = dir.put("3.txt", kUtf8);
            Spawn s;
            s.args = edit({"--in-place", first, second, third});
            s.core_dumps = false;
            Child child(s);
            bool temp = false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!temp && std::chrono::steady_clock::now() < until) {
                temp =
                    !others(dir, {"1.txt", "2.txt", "3.txt"}).empty() && read_file(first) == kEuc;
                if (!temp) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            child.signal_with(SIGSTOP);
            // Still at the second file: its temporary file is there and
            // the second file not yet replaced.
            caught = temp && read_file(first) == kEuc &&
                     !others(dir, {"1.txt", "2.txt", "3.txt"}).empty() &&
                     read_file(third) == kUtf8 && fs::file_size(second) == big.size();
            child.signal_with(sig);
            child.signal_with(SIGCONT);
            const Finished r = child.wait();
            if (!caught) continue; // done too soon: a larger file
            EXPECT_EQ(r.signal, sig);
            EXPECT_EQ(read_file(first), kEuc);
            EXPECT_EQ(read_file(second), big);
            EXPECT_EQ(read_file(third), kUtf8);
            if (sig != SIGKILL) {
                EXPECT_EQ(others(dir, {"1.txt", "2.txt", "3.txt"}), std::vector<std::string>{});
            }
        }
        EXPECT_TRUE(caught);
    }
}

// As a user who may not give a file its owner or group: a file of a group
// the user is in keeps its group and becomes the user's, silently; one
// whose owner's or group's rights would go to someone new is refused.
// Needs root, to make the files and to become that user.
TEST(InPlace, OwnerAndGroupAsAnotherUser) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv";
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    struct Case {
        const char *what;
        gid_t group;
        unsigned mode;
        bool converted;
        unsigned mode_after;
        const char *message;
    };
    const Case cases[] = {
        {"a shared file of the user's group", nogroup, 0664, true, 0664, nullptr},
        {"writable by all, the group not the user's", 0, 0666, true, 0666, nullptr},
        {"the owner's execute bit would be the user's", nogroup, 0766, false, 0766,
         "its owner cannot be kept, and the owner's rights would be ours"},
        {"the group's rights would go to another group", 0, 0676, false, 0676,
         "its group cannot be kept, and the group's rights would go to another group"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(::chown(dir.path().c_str(), nobody, nogroup), 0);
        const std::string f = dir.put("f.txt", kUtf8);
        ASSERT_EQ(::chown(f.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(f.c_str(), c.mode), 0);
        Spawn s;
        s.shell_script = "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" \"$@\"";
        s.args = edit({"--in-place", f});
        const Finished r = icvtest::run_icvconv(s);
        const struct stat st = stat_of(f);
        EXPECT_EQ(st.st_mode & 07777, c.mode_after);
        if (c.converted) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_file(f), kEuc);
            EXPECT_EQ(st.st_uid, nobody);
            EXPECT_EQ(st.st_gid, nogroup); // kept, or the user's own
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "icvconv: " + f + ": left as it was: " + c.message + "\n");
            EXPECT_EQ(read_file(f), kUtf8);
            EXPECT_EQ(st.st_uid, 0u);
        }
        EXPECT_EQ(others(dir, {"f.txt"}), std::vector<std::string>{});
    }
}

} // namespace
} // namespace clitest
