// appfolder.cpp - the installation folder: where the running executable lies.
#include "appfolder.h"

#include <filesystem>
#include <system_error>

std::string program_folder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path().string();
}
