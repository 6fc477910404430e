// appfolder.cpp - the installation folder, the default database and the
// results folder.
//
//   program_folder, in_program_folder   where the running executable lies
//   default_database_path               working folder first, then installation
//   results_folder, refusal_text        installation folder or the user's cache
#include "appfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The functions keep no state of their own: each call asks the environment and the file system
// afresh, and a failure comes back as an empty string or a CacheRefusal. program_folder feeds
// in_program_folder, which in turn gives default_database_path its second choice. results_folder
// takes its folder from the caller instead, falls back to cache_base, and fills a ResultsFolder
// that refusal_text can put into words.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// $XDG_CACHE_HOME when it is absolute, as the convention asks, else
// $HOME/.cache; empty when neither is set.
std::string cache_base() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return std::string(home) + "/.cache";
    return {};
}

}  // namespace

std::string program_folder() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink neither ends the text with a null nor reports a cut, so a result that fills the
        // buffer may be incomplete: 4096 bytes returned means another try with 8192.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            const std::string exe(buffer.data(), static_cast<std::size_t>(n));
            const std::size_t slash = exe.rfind('/');
            if (slash == std::string::npos) return {};
            // "/opt/app/zelk" gives "/opt/app"; "/zelk" must give "/", as an empty string would
            // mean failure.
            return slash == 0 ? std::string("/") : exe.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string in_program_folder(const char* name) {
    const std::string folder = program_folder();
    if (folder.empty()) return name;
    return folder == "/" ? folder + name : folder + "/" + name;
}

std::string default_database_path() {
    if (exists(DATABASE_FILE)) return DATABASE_FILE;
    std::string installed = in_program_folder(DATABASE_FILE);
    return exists(installed) ? installed : DATABASE_FILE;
}

ResultsFolder results_folder(const std::string& folder) {
    ResultsFolder result;
    // Making a file in a folder takes both write and search permission. An empty name, as
    // program_folder returns on failure, goes straight to the cache.
    if (!folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0) {
        result.path = folder;
        return result;
    }
    const std::string base = cache_base();
    if (base.empty()) {
        result.refusal = CacheRefusal::no_home;
        return result;
    }
    result.cache = base + "/zelk";
    // The base is the user's to arrange (it may well be a link to another
    // disk); only our own folder in it is checked.
    ::mkdir(base.c_str(), 0700);
    // A failure to make the base shows up here, with its errno. EEXIST passes whatever bears the
    // name, so the checks below must follow. Only one level is made at a time: a base whose parent
    // is missing ends as not_made.
    if (::mkdir(result.cache.c_str(), 0700) != 0 && errno != EEXIST) {
        result.refusal = CacheRefusal::not_made;
        result.errno_value = errno;
        return result;
    }
    struct stat st;
    // lstat describes a link itself; stat would follow it, and the symlink case could never be
    // met.
    if (::lstat(result.cache.c_str(), &st) != 0) {
        result.refusal = CacheRefusal::not_made;
        result.errno_value = errno;
    } else if (S_ISLNK(st.st_mode)) {
        result.refusal = CacheRefusal::symlink;
    } else if (!S_ISDIR(st.st_mode)) {
        result.refusal = CacheRefusal::not_folder;
    } else if (st.st_uid != ::geteuid()) {
        result.refusal = CacheRefusal::not_owned;
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        result.refusal = CacheRefusal::shared;
    } else {
        result.path = result.cache;
    }
    return result;
}

std::string refusal_text(const ResultsFolder& results) {
    const std::string quoted = "'" + results.cache + "'";
    switch (results.refusal) {
        case CacheRefusal::none: return {};
        case CacheRefusal::no_home: return "no cache folder: neither XDG_CACHE_HOME nor HOME is set";
        case CacheRefusal::not_made:
            return "can't make the cache folder " + quoted + ": " + std::strerror(results.errno_value);
        case CacheRefusal::symlink: return "the cache folder " + quoted + " is a symbolic link";
        case CacheRefusal::not_folder: return "the cache folder " + quoted + " is not a folder";
        case CacheRefusal::not_owned: return "the cache folder " + quoted + " belongs to another user";
        case CacheRefusal::shared: return "the cache folder " + quoted + " may be written by other users";
    }
    // Reached only by a value outside the enumeration.
    return {};
}
