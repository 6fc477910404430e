// zirazuvedovu.cpp - recognizes the digit in one image by vector templates:
// reports the nearest templates with their distances and the result line, on
// standard output and in "salida.txt" of its own folder (of the user's cache
// folder when the installation can't be written); the exit status is
// the digit, 255 when none was decided, 1 after the usage text, 2 for an
// unreadable image or a missing model.
//
// Standard output goes to a temporary file in the folder while the program
// runs; at exit (also after a fatal report of the library) that file is
// copied to the real standard output and renamed to "salida.txt", so a
// reader of the results never sees a half-written file, however many runs
// overlap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appfolder.h"
#include "method_program.h"
#include "templates.h"

namespace {

constexpr const char* kResults = "salida.txt";

struct Capture {
    int saved_stdout = -1;
    std::string temporary;
    std::string results;
};
Capture capture;

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Hands the captured output to the real standard output and puts the file in place.
void finish_capture() {
    if (capture.saved_stdout < 0) return;
    std::fflush(stdout);
    ::dup2(capture.saved_stdout, STDOUT_FILENO);
    ::close(capture.saved_stdout);
    capture.saved_stdout = -1;
    const int fd = ::open(capture.temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[8192];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) write_all(STDOUT_FILENO, buffer, static_cast<std::size_t>(n));
        ::close(fd);
    }
    if (std::rename(capture.temporary.c_str(), capture.results.c_str()) != 0) {
        std::fprintf(stderr, "zirazuvedovu: can't write '%s': %s\n", capture.results.c_str(), std::strerror(errno));
        std::remove(capture.temporary.c_str());
    }
}

// Sends standard output to a new temporary file in folder.  When the folder
// can't be written, the output goes to standard output alone.
void start_capture(const std::string& folder) {
    capture.results = folder + "/" + kResults;
    std::string name = folder + "/." + kResults + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        std::fprintf(stderr, "zirazuvedovu: can't write '%s': %s\n", capture.results.c_str(), std::strerror(errno));
        return;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::fflush(stdout);
    capture.saved_stdout = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    capture.temporary = name;
    std::atexit(finish_capture);
}

}  // namespace

int main(int argc, char* argv[]) {
    TemplateModel model;
    MethodProgram program{
        "zirazuvedovu", std::string("Uses vector templates; the report also goes to '") + kResults + "'.", 3,
        TEMPLATE_MODEL,
        [&](const std::string& path, std::string* error) { return load_template_model(path.c_str(), &model, error); },
        [&](Image* glyph) {
            TemplateResult result;
            const int digit = classify_templates(model, glyph, &result);
            print_template_report(stdout, result);
            return digit;
        },
        [] {
            const ResultsFolder results = results_folder(program_folder());
            if (results.path.empty()) {
                std::fprintf(stderr, "zirazuvedovu: %s\n", refusal_text(results).c_str());
                return;
            }
            start_capture(results.path);
        }};
    return run_method_program(argc, argv, program);
}
