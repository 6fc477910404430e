// appfolder.cpp - the installation folder: where the running executable lies.
#include "appfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

std::string program_folder() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink neither adds a terminator nor reports a cut path, so a result that fills the
        // buffer may be incomplete; it is taken only when shorter, and otherwise read again with
        // double the room.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            const std::string exe(buffer.data(), static_cast<std::size_t>(n));
            const std::size_t slash = exe.rfind('/');
            if (slash == std::string::npos) return {};
            // For an executable directly under the root, such as "/zelk", the slash is at 0 and
            // substr would give an empty string, which here means failure.
            return slash == 0 ? std::string("/") : exe.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string results_folder(const std::string& folder) {
    // Making or renaming a file in a folder needs both write and search permission on it.
    if (!folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0) return folder;
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        cache = std::string(home) + "/.cache";
    } else {
        return folder;
    }
    ::mkdir(cache.c_str(), 0700);
    const std::string own = cache + "/zelk";
    ::mkdir(own.c_str(), 0700);
    return own;
}
