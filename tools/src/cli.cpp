// cli.cpp - the data tools' command line and the check of their outputs.
#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console.h"

namespace zelk_tools {

// Steps through argv with at_ as the place reached: next() copies the word there into arg_, and
// value() moves on to the word after it, so a value is not met again as an option. integer(),
// real() and choice() take their text from value() and check it before they return. Help, version
// and usage errors end the process here, so the caller's loop goes on only with a word to handle
// or a value that passed its check.
CommandLine::CommandLine(int argc, char** argv, const char* program, const char* usage)
    : argc_(argc), argv_(argv), program_(program), usage_(usage) {}

bool CommandLine::next() {
    if (++at_ >= argc_) return false;
    arg_ = argv_[at_];
    if (arg_ == "-h" || arg_ == "--help") {
        // The text is flushed before the exit status is chosen, so help that can't be written ends
        // with kOutputStatus instead of 0.
        std::fputs(usage_, tool_out());
        std::exit(output_ok(tool_out()) ? 0 : kOutputStatus);
    }
    if (arg_ == "--version") {
        std::fprintf(tool_out(), "%s\n", version_line(program_).c_str());
        std::exit(output_ok(tool_out()) ? 0 : kOutputStatus);
    }
    return true;
}

std::string CommandLine::value() {
    if (at_ + 1 >= argc_) error(arg_ + " needs a value");
    return argv_[++at_];
}

long long CommandLine::integer(long long lo, long long hi) {
    const std::string option = arg_;
    const std::string s = value();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // strtoll stops at the first character it can't use, so *end tells "12" from "12x". Empty text
    // leaves end at the terminator too and needs its own test. ERANGE matters when a limit is
    // itself the end of long long, because an overflowing value comes back clamped to that end.
    if (s.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        error(option + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" +
              s + "'");
    return v;
}

double CommandLine::real(double lo, double hi) {
    const std::string option = arg_;
    const std::string s = value();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // strtod also reads "nan" and "inf". A NaN compares false with both limits, so only isfinite()
    // stops it.
    if (s.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v) || v < lo || v > hi) {
        char range[96];
        std::snprintf(range, sizeof range, " needs a number from %g to %g, not '", lo, hi);
        error(option + range + s + "'");
    }
    return v;
}

std::string CommandLine::choice(const char* choices) {
    const std::string option = arg_;
    const std::string v = value();
    std::vector<std::string> words;
    for (std::string_view rest(choices);;) {
        const std::size_t bar = rest.find('|');
        words.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    std::string listed;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == v) return v;
        // Builds the list for the message while searching: "a|b|c" becomes "a, b or c".
        listed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    error(option + " is " + listed + ", not '" + v + "'");
}

void CommandLine::unknown() const { error("unknown option " + arg_); }

void CommandLine::error(const std::string& message) const {
    std::fprintf(tool_err(), "%s: %s\n(see %s --help)\n", program_, message.c_str(), program_);
    std::exit(kUsageStatus);
}

std::string version_line(const char* program) { return std::string(program) + " (zelk) " ZELK_VERSION; }

bool output_ok(std::FILE* f) { return std::fflush(f) == 0 && std::ferror(f) == 0; }

}  // namespace zelk_tools
