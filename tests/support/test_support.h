// test_support.h - small helpers shared by the tests: images from text,
// temporary folders and files, running a program as a child process, and
// where the training digits are.
#ifndef ZELK_TEST_SUPPORT_H
#define ZELK_TEST_SUPPORT_H

#include <filesystem>
#include <string>
#include <vector>

#include "image.h"

// Defined when the address sanitizer is built in: tests that limit the
// address space skip then, since the sanitizer needs more than they allow.
#if defined(__SANITIZE_ADDRESS__)
#define ZELK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_UNDER_ASAN 1
#endif
#endif

namespace testing_support {

// Image from rows of characters: '#' is 0 (ink), '.' is 1, digits stand for
// their value, 'x' for 255.
Image* image_from(const std::vector<std::string>& rows);

// Rows of characters back from an image, with the same letters.
std::vector<std::string> rows_of(Image* image);

// Image of the given pixel values, row by row (every row as long as the
// first), with the given origin.
Image* image_of(const std::vector<std::vector<int>>& pixels, int origin_row = 0, int origin_col = 0);

// The pixel values back, row by row.
std::vector<std::vector<int>> pixels_of(Image* image);

// A fresh folder removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    int signal = 0;   // the signal that ended the program, 0 when it exited
    std::string out;
    std::string err;
};

// Runs program with args in folder cwd and captures both streams.
RunResult run(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd);

// The folder of the handwritten training digits (D/NNNNN.pbm and
// manifest.csv) that configuring the build unpacks.  A test that needs them
// checks training_digits_present() and says GTEST_SKIP() with
// training_digits_absent() as the reason.
std::filesystem::path training_digits();
bool training_digits_present();
std::string training_digits_absent();

}  // namespace testing_support

#endif
