// console.h - the tools' own standard streams, kept apart from what the
// recognizer's functions print, and a progress bar for terminals.
#ifndef ZELK_TOOLS_CONSOLE_H
#define ZELK_TOOLS_CONSOLE_H

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace zelk_tools {

// The database search prints a tie report on standard output: in a run over
// thousands of files that is noise in the tool's own output.  Once
// isolate_streams() has run, tool_out() is the process's original standard
// output, while stdout (what the library writes to) leads to the null
// device; before that it is stdout.  Standard error is left alone, so that
// whatever reaches it (a sanitizer's report, a failure of the toolkit) is
// seen: the tools read images only through glyph_of_file, which prints
// nothing.  tool_err() is stderr.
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
