// zirazuvedovu.cpp - recognizes the digit in one image by vector templates:
// reports the nearest templates with their distances and the result line, on
// standard output and in "salida.txt" of its own folder (of the user's cache
// folder when the installation can't be written); the exit status is the
// digit, 255 when none was decided, 1 after the usage text, 2 for an
// unreadable image or a missing model, 10 when the report could not be
// written whole (the old "salida.txt" is then kept).
//
// Standard output goes to an anonymous memory file while the program runs,
// so that a full disk can't take the report away.  At exit (also after a
// fatal report of the library) the report is copied to the real standard
// output, and written, after a first line with the image's path, to a new
// temporary file in the results folder: every write checked and the file
// closed, then renamed to "salida.txt".  A reader of the results
// never sees a half-written file, however many runs overlap, and a run that
// fails to write leaves the previous file as it was.  A run stopped by
// SIGINT, SIGTERM or SIGHUP removes its temporary file.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appfolder.h"
#include "method_program.h"
#include "templates.h"

namespace {

// Exit status when the report could not be written whole: no digit.
constexpr int kUnwritten = 10;

struct Capture {
    int saved_stdout = -1;  // the real standard output while capturing
    int memory = -1;        // where standard output goes meanwhile
    std::string image;      // first line of the results file
    std::string folder;
    std::string results;
};
Capture capture;

// The temporary results file while it exists, for the signal handler.
std::atomic<char*> pending_temporary{nullptr};

void remove_temporary_and_die(int signal_number) {
    if (char* name = pending_temporary.load()) ::unlink(name);
    // The handler was reset on entry: the signal now ends the process as it
    // would have without us.
    ::raise(signal_number);
}

void catch_stopping_signals() {
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal that was ignored when we started stays ignored.
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

// Writes all n bytes; false with errno set when that fails.
bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The whole content of the memory file, read from its start.
bool read_back(int fd, std::string* out) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buffer, static_cast<std::size_t>(n));
    }
}

void report_failure(const std::string& what, int error) {
    std::fprintf(stderr, "zirazuvedovu: can't write %s: %s\n", what.c_str(), std::strerror(error));
}

// Writes content to a new temporary file in the results folder and renames
// it to the results file; false, with the reason on standard error and no
// file left behind, when any step fails.
bool replace_results(const std::string& content) {
    // No signal between making the file and the handler knowing its name,
    // nor between the rename and forgetting the name: the handler must find
    // every file of ours and never remove a name that is no longer ours.
    sigset_t all, old;
    sigfillset(&all);
    std::string name = capture.folder + "/." + RESULTS_FILE + ".XXXXXX";
    ::sigprocmask(SIG_BLOCK, &all, &old);
    const int fd = ::mkstemp(name.data());
    const int made_error = errno;
    if (fd >= 0) pending_temporary.store(name.data());
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        report_failure("'" + capture.results + "' (the old one is kept)", made_error);
        return false;
    }
    // mkstemp makes the file 0600; the results file is for the user's other
    // programs as any file they make would be.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int error = 0;
    // The file is not forced to the disk: every run makes it anew, and waiting
    // for the disk took 0.3 ms of a run, many times that on a busy disk.
    // File systems that write a file out when it is renamed over another (as
    // ext4 does) still give the old report or the new one after a power cut.
    // Its blocks are not taken ahead either: that would skip that writing
    // out, and the new file could come back as zeros.
    if (::fchmod(fd, 0666 & ~mask) != 0 || !write_all(fd, capture.image.data(), capture.image.size()) ||
        !write_all(fd, content.data(), content.size()))
        error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;

    ::sigprocmask(SIG_BLOCK, &all, &old);
    if (error == 0 && std::rename(name.c_str(), capture.results.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(name.c_str());
    pending_temporary.store(nullptr);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);

    if (error != 0) {
        report_failure("'" + capture.results + "' (the old one is kept)", error);
        return false;
    }
    return true;
}

// Ends the capture: hands the report to the real standard output and puts
// the results file in place.  False when either could not be written whole.
bool finish_capture() {
    if (capture.memory < 0) return true;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int flush_error = errno != 0 ? errno : EIO;
    ::dup2(capture.saved_stdout, STDOUT_FILENO);
    ::close(capture.saved_stdout);
    capture.saved_stdout = -1;
    std::string content;
    const bool read = flushed && read_back(capture.memory, &content);
    const int read_error = flushed ? errno : flush_error;
    ::close(capture.memory);
    capture.memory = -1;
    std::clearerr(stdout);

    bool ok = true;
    if (!write_all(STDOUT_FILENO, content.data(), content.size())) {
        report_failure("standard output", errno);
        ok = false;
    }
    if (!read) {
        report_failure("'" + capture.results + "' (the old one is kept)", read_error);
        return false;
    }
    return replace_results(content) && ok;
}

// After a fatal report of the library the exit status is its own.
void finish_capture_at_exit() { finish_capture(); }

// Sends standard output to memory until finish_capture, and remembers where
// the results file goes.  Without memory for that, the report goes to
// standard output alone.
bool start_capture(const std::string& folder, const char* image) {
    const int memory = ::memfd_create("zirazuvedovu-report", MFD_CLOEXEC);
    if (memory < 0) {
        report_failure("'" + folder + "/" + RESULTS_FILE + "'", errno);
        return false;
    }
    capture.folder = folder;
    capture.results = folder + "/" + RESULTS_FILE;
    // The image as an absolute path, so that a report left from another run
    // is known for what it is.
    std::string path = image;
    if (path.empty() || path[0] != '/') {
        std::string cwd(4096, '\0');
        while (::getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) cwd.resize(cwd.size() * 2);
        cwd.resize(std::strlen(cwd.c_str()));
        if (!cwd.empty()) path = (cwd == "/" ? cwd : cwd + "/") + path;
    }
    capture.image = path + "\n";
    std::fflush(stdout);
    capture.saved_stdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(memory, STDOUT_FILENO);
    capture.memory = memory;
    catch_stopping_signals();
    std::atexit(finish_capture_at_exit);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    TemplateModel model;
    bool unwritable = false;
    MethodProgram program{
        TEMPLATE_PROGRAM,
        std::string("Uses vector templates; the report also goes to '") + RESULTS_FILE + "'.",
        3,
        TEMPLATE_MODEL,
        [&](const std::string& path, std::string* error) { return load_template_model(path.c_str(), &model, error); },
        [&](Image* glyph) {
            TemplateResult result;
            const int digit = classify_templates(model, glyph, &result);
            print_template_report(stdout, result);
            return digit;
        },
        [&](const char* image) {
            const ResultsFolder results = results_folder(program_folder());
            if (results.path.empty()) {
                std::fprintf(stderr, "zirazuvedovu: %s\n", refusal_text(results).c_str());
                unwritable = true;
                return;
            }
            if (!start_capture(results.path, image)) unwritable = true;
        },
        std::string("The report goes to '") + RESULTS_FILE +
            "' in the installation folder, or to $XDG_CACHE_HOME/zelk\n"
            "(~/.cache/zelk) when this user can't write there; its first line is the\n"
            "image's path.  Status 10: the report could not be written whole (the old\n"
            "file is then kept)."};
    const int status = run_method_program(argc, argv, program);
    if (!finish_capture() || unwritable) return kUnwritten;
    return status;
}
