// outfile.cpp - whole-file replacement by a temporary file and a rename.
#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace zelk_tools {

namespace {

// Builds the new content in a temporary file beside the target and renames it into place as the
// last step, so a failure at any step leaves the old file as it was. What stands at the path is
// checked before the temporary file is made. write_all repeats short and interrupted writes until
// no bytes are left, and the first errno met becomes the reason given back.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

mode_t new_file_mode() {
    // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of
    // 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool replace_file(const std::string& path, std::string_view bytes, std::string& error, bool durable) {
    // The path itself is looked at, never what a link there names: the new
    // file replaces the link.  Nothing is opened at the path, so a FIFO can't
    // block.
    const fs::path target(path);
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = "can't write " + path + ": it is a folder";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        error = "can't write " + path + ": not a regular file";
        return false;
    }
    const bool keep_mode = exists && S_ISREG(st.st_mode);

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> temp(name.begin(), name.end());
    temp.push_back('\0');
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = reason("can't create a temporary file beside " + path, errno);
        return false;
    }
    // mkstemp makes the file with mode 0600, so the wanted mode has to be set here.
    bool ok = ::fchmod(fd, keep_mode ? (st.st_mode & 07777) : new_file_mode()) == 0 && write_all(fd, bytes) &&
              (!durable || ::fsync(fd) == 0);
    // Kept now, since close and unlink below may change errno.
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.data(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.data());
        error = reason("can't write " + path, err);
    }
    return ok;
}

}  // namespace zelk_tools
