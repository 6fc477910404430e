// appfolder_test.cpp - the results folder and its cache checks, the default
// database and the installation folder.
#include "appfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_support.h"

using testing_support::TempDir;

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope, restoring it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Runs in another working folder for one scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
    ~ScopedCwd() { fs::current_path(old_); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    fs::path old_;
};

}  // namespace

TEST(ResultsFolder, InstallationFolderWhenWritableElseTheUsersCache) {
    TempDir dir;
    const fs::path install = dir.path() / "app";
    fs::create_directory(install);
    const fs::path cache = dir.path() / "cache";
    const fs::path home = dir.path() / "home";
    fs::create_directory(home);

    EXPECT_EQ(results_folder(install.string()).path, install.string());

    // A folder this user can't write (here: one that doesn't exist, which
    // holds for root too) sends the results to the user's cache, made on
    // the way with mode 0700.
    const std::string unwritable = (dir.path() / "missing").string();
    {
        ScopedEnv xdg("XDG_CACHE_HOME", cache.c_str());
        const ResultsFolder r = results_folder(unwritable);
        EXPECT_EQ(r.path, (cache / "zelk").string());
        EXPECT_EQ(r.refusal, CacheRefusal::none);
        EXPECT_EQ(refusal_text(r), "");
        struct stat st;
        ASSERT_EQ(::lstat(r.path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    {
        ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
        ScopedEnv h("HOME", home.c_str());
        EXPECT_EQ(results_folder(unwritable).path, (home / ".cache" / "zelk").string());
        EXPECT_TRUE(fs::is_directory(home / ".cache" / "zelk"));
    }
    {
        // A relative XDG_CACHE_HOME is ignored, as the convention says.
        ScopedEnv xdg("XDG_CACHE_HOME", "relative");
        ScopedEnv h("HOME", home.c_str());
        EXPECT_EQ(results_folder(unwritable).path, (home / ".cache" / "zelk").string());
    }
    {
        // A cache base that is a link (to another disk, say) is the user's
        // arrangement and is followed.
        fs::create_directory(dir.path() / "elsewhere");
        fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "linked");
        ScopedEnv xdg("XDG_CACHE_HOME", (dir.path() / "linked").c_str());
        EXPECT_EQ(results_folder(unwritable).path, (dir.path() / "linked" / "zelk").string());
        EXPECT_TRUE(fs::is_directory(dir.path() / "elsewhere" / "zelk"));
    }
}

// Each way the cache folder "zelk" can be unfit, set up in a fresh cache base.
struct RefusedCache {
    const char* name;
    CacheRefusal refusal;
    const char* text_end;  // how refusal_text ends
};

class CacheRefused : public ::testing::TestWithParam<RefusedCache> {};

TEST_P(CacheRefused, IsNotUsed) {
    const RefusedCache& c = GetParam();
    TempDir dir;
    const fs::path base = dir.path() / "cache";
    const fs::path own = base / "zelk";
    fs::create_directory(base);
    fs::create_directory(dir.path() / "target");
    switch (c.refusal) {
        case CacheRefusal::symlink: fs::create_directory_symlink(dir.path() / "target", own); break;
        case CacheRefusal::not_folder: dir.write("cache/zelk", "a file\n"); break;
        case CacheRefusal::not_owned:
            if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
            fs::create_directory(own);
            ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
            break;
        case CacheRefusal::shared:
            fs::create_directory(own);
            ASSERT_EQ(::chmod(own.c_str(), std::string(c.name) == "group_writable" ? 0770 : 0777), 0);
            break;
        case CacheRefusal::not_made:
            // The base is a file: nothing can be made in it.
            fs::remove(base);
            dir.write("cache", "a file\n");
            break;
        case CacheRefusal::no_home:
        case CacheRefusal::none: break;
    }
    const fs::path home = dir.path() / "home";
    ScopedEnv xdg("XDG_CACHE_HOME", c.refusal == CacheRefusal::no_home ? nullptr : base.c_str());
    ScopedEnv h("HOME", c.refusal == CacheRefusal::no_home ? nullptr : home.c_str());

    const ResultsFolder r = results_folder((dir.path() / "missing").string());
    EXPECT_EQ(r.path, "");
    EXPECT_EQ(r.refusal, c.refusal);
    const std::string text = refusal_text(r);
    EXPECT_TRUE(text.ends_with(c.text_end)) << text;
    // Nothing was written through a link.
    EXPECT_TRUE(fs::is_empty(dir.path() / "target"));
}

INSTANTIATE_TEST_SUITE_P(
    AppFolder, CacheRefused,
    ::testing::Values(RefusedCache{"symlink", CacheRefusal::symlink, "zelk' is a symbolic link"},
                      RefusedCache{"file", CacheRefusal::not_folder, "zelk' is not a folder"},
                      RefusedCache{"other_user", CacheRefusal::not_owned, "zelk' belongs to another user"},
                      RefusedCache{"world_writable", CacheRefusal::shared, "zelk' may be written by other users"},
                      RefusedCache{"group_writable", CacheRefusal::shared, "zelk' may be written by other users"},
                      RefusedCache{"base_is_file", CacheRefusal::not_made, "zelk': Not a directory"},
                      RefusedCache{"no_home", CacheRefusal::no_home, "neither XDG_CACHE_HOME nor HOME is set"}),
    [](const ::testing::TestParamInfo<RefusedCache>& info) { return std::string(info.param.name); });

TEST(DefaultDatabase, WorkingFolderFirst) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    // This test program's folder holds no database, so without one in the
    // working folder the name is the working folder's.
    ASSERT_FALSE(fs::exists(in_program_folder(DATABASE_FILE)));
    EXPECT_EQ(default_database_path(), "prof.db");
    dir.write("prof.db", "");
    EXPECT_EQ(default_database_path(), "prof.db");
    // Even one that can't be read: it is there, and its failure is reported.
    fs::permissions(dir.path() / "prof.db", fs::perms::none);
    EXPECT_EQ(default_database_path(), "prof.db");
}

TEST(ProgramFolder, IsTheFolderOfThisExecutable) {
    const std::string folder = program_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::exists(fs::path(folder) / "appfolder_tests"));
    EXPECT_EQ(in_program_folder(RESULTS_FILE), folder + "/salida.txt");
}
