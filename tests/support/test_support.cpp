// test_support.cpp - the helpers shared by the tests.
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// The first row sets the width, so every row must be at least that long. No rows gives a 0 by 0
// image.
Image* image_from(const std::vector<std::string>& rows) {
    const int nr = static_cast<int>(rows.size());
    const int nc = nr > 0 ? static_cast<int>(rows[0].size()) : 0;
    Image* im = newimage(nr, nc);
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < nc; ++j) {
            const char c = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            unsigned char v = 0;
            if (c == '#') v = 0;
            else if (c == '.') v = 1;
            else if (c == 'x') v = 255;
            else v = static_cast<unsigned char>(c - '0');
            im->data[i][j] = v;
        }
    return im;
}

std::vector<std::string> rows_of(Image* image) {
    std::vector<std::string> rows;
    for (int i = 0; i < image->info->rows; ++i) {
        std::string r;
        for (int j = 0; j < image->info->cols; ++j) {
            const unsigned char v = image->data[i][j];
            if (v == 0) r += '#';
            else if (v == 1) r += '.';
            else if (v == 255) r += 'x';
            else if (v < 10) r += static_cast<char>('0' + v);
            else r += '?';
        }
        rows.push_back(r);
    }
    return rows;
}

// Values are cut to one byte: 255 stays 255, but 256 would be stored as 0.
Image* image_of(const std::vector<std::vector<int>>& pixels, int origin_row, int origin_col) {
    const int nr = static_cast<int>(pixels.size());
    const int nc = nr > 0 ? static_cast<int>(pixels[0].size()) : 0;
    Image* im = newimage(nr, nc);
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < nc; ++j)
            im->data[i][j] =
                static_cast<unsigned char>(pixels[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
    im->info->origin_row = origin_row;
    im->info->origin_col = origin_col;
    return im;
}

std::vector<std::vector<int>> pixels_of(Image* image) {
    std::vector<std::vector<int>> out(static_cast<std::size_t>(image->info->rows));
    for (int i = 0; i < image->info->rows; ++i)
        for (int j = 0; j < image->info->cols; ++j) out[static_cast<std::size_t>(i)].push_back(image->data[i][j]);
    return out;
}

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "zelk-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and
    // templ then holds the real folder name.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller can use the path.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

// A file that can't be opened gives an empty string, just as an empty file does.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Streams 1 and 2 now hold the write ends, so the original descriptors needn't reach the
        // program.
        close(out_pipe[0]), close(out_pipe[1]), close(err_pipe[0]), close(err_pipe[1]);
        // _exit skips the exit handlers and stdio buffers copied from the parent. Status 126 means
        // the folder change failed, 127 that execv did.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv doesn't search PATH, and a relative program path is resolved from cwd, since chdir
        // came first.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its write ends, or read would never report end of file and the loop
    // below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    // Both pipes are drained together and before waitpid: a child that fills one unread pipe would
    // block and never exit.
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[k].fd);
                // poll ignores negative descriptors, so the other stream can go on alone.
                fds[k].fd = -1;
                --open_fds;
            } else {
                (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit with 3 gives status 3 and signal 0; death by signal 11 gives status 139 and signal
    // 11.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return r;
}

std::filesystem::path training_digits() { return ZELK_DIGITS_DIR; }

bool training_digits_present() {
    std::error_code ec;
    // With the error_code form a missing folder yields false, not an exception.
    return std::filesystem::is_regular_file(training_digits() / "manifest.csv", ec);
}

std::string training_digits_absent() {
    return "no training digits at " + training_digits().string() + " (configure the build to unpack them)";
}

}  // namespace testing_support
