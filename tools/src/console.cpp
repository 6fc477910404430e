// console.cpp - the tools' own standard streams and the progress bar.
#include "console.h"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace zelk_tools {

namespace {
// Splits the process's standard output in two and draws a progress bar on standard error. own_out
// holds a second descriptor to the original output, made before stdout is pointed at the null
// device; while it is null, tool_out() falls back to stdout. Progress keeps its own state and
// draws only through tool_err().
std::FILE* own_out = nullptr;

std::FILE* duplicate(std::FILE* stream, const char* mode) {
    std::fflush(stream);
    const int fd = dup(fileno(stream));
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, mode);
    if (f == nullptr) close(fd);
    return f;
}

void to_null(std::FILE* stream) {
    // Text still buffered would otherwise follow the descriptor to the null device and be lost.
    std::fflush(stream);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0) return;
    dup2(null_fd, fileno(stream));
    close(null_fd);
}
}  // namespace

void isolate_streams() {
    // A second run would duplicate the null device and lose the way to the original output.
    if (own_out != nullptr) return;
    own_out = duplicate(stdout, "w");
    if (own_out == nullptr) return;  // keep the shared stream rather than lose output
    to_null(stdout);
}

std::FILE* tool_out() { return own_out != nullptr ? own_out : stdout; }
std::FILE* tool_err() { return stderr; }

Progress::Progress(std::string what, std::size_t total)
    : what_(std::move(what)),
      total_(total),
      enabled_(isatty(fileno(tool_err())) != 0 && total > 0),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { finish(); }

void Progress::update(std::size_t done) {
    if (!enabled_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (!drawn_ && seconds < 0.5) return;  // short runs need no bar
    constexpr int kWidth = 30;
    const double share = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
    // Rounded down: 45 of 60 gives 22 marks, and resize() fills up with 8 dots. It also cuts the
    // bar to 30 should done exceed the total.
    const int filled = static_cast<int>(share * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(tool_err(), "\r%s [%s] %zu/%zu %3.0f%% %5.1f s", what_.c_str(), bar.c_str(), done, total_,
                 share * 100.0, seconds);
    drawn_ = true;
}

void Progress::finish() {
    if (!drawn_) return;
    // drawn_ is already true here, so the half-second wait doesn't apply and the bar ends full.
    // Clearing drawn_ afterwards makes the destructor's call do nothing.
    update(total_);
    std::fputc('\n', tool_err());
    drawn_ = false;
    enabled_ = false;
}

}  // namespace zelk_tools
