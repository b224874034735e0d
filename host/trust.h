// Whether a module file may be loaded: checks on the file, on the
// directories that hold it and reach it, and on the descriptor opened.
#ifndef ICV_HOST_TRUST_H
#define ICV_HOST_TRUST_H

#include "internal.h"

#include <sys/stat.h>

#include <string>

namespace icvhost {

std::string octal_mode(mode_t mode);

// Anyone may add files to a world-writable directory; with the sticky bit
// they cannot remove or replace the files of others.
bool replaceable_by_all(const struct stat &dir);

// A module file that passed the checks of its path.
struct Found {
    Fd where; // O_PATH: names the file without opening it
    std::string canon;
    struct stat st {};
    bool shared_dir = false;
};

// Finds dir/file and checks that it is a module file that may be loaded: a
// regular file that is not world-writable, held by and reached through
// directories in which others cannot replace it.  The file is only located
// (O_PATH), not opened, so a FIFO or a device is refused without being
// touched.
Refusal inspect(const std::string &dir, const std::string &file, const char *fromcode,
                const char *tocode, Found &found);

// Opens the file that inspect() passed, without blocking, and checks the
// open descriptor again: it is what will be loaded.
Refusal open_checked(const Found &found, Fd &out);

} // namespace icvhost

#endif // ICV_HOST_TRUST_H
