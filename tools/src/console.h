// console.h - the tools' own standard streams, kept apart from what the
// recognizer's functions print, and a progress bar for terminals.
#ifndef ZELK_TOOLS_CONSOLE_H
#define ZELK_TOOLS_CONSOLE_H

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace zelk_tools {

// The image reader writes a header report per file and the database search a
// tie report: in a run over thousands of files that is noise.  Once
// isolate_streams() has run, tool_out() and tool_err() are the process's
// original standard output and error, while stdout and stderr (what the
// library writes to) lead to the null device.  Before that, both are stdout
// and stderr.
void isolate_streams();
std::FILE* tool_out();
std::FILE* tool_err();

// A one-line bar on tool_err(), drawn only when that is a terminal and the
// run is long enough to matter.
class Progress {
public:
    Progress(std::string what, std::size_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void update(std::size_t done);
    void finish();

private:
    std::string what_;
    std::size_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace zelk_tools

#endif
