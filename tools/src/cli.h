// cli.h - the command line of the data tools: options walked one by one,
// values checked, one form of usage error, --help and --version, and the
// check of a tool's own outputs at its end.
#ifndef ZELK_TOOLS_CLI_H
#define ZELK_TOOLS_CLI_H

#include <cstdio>
#include <string>

namespace zelk_tools {

// Exit status of a wrong command line, for every tool.
inline constexpr int kUsageStatus = 1;
// Exit status when one of the tool's outputs can't be written completely.
inline constexpr int kOutputStatus = 3;

// Walks argv[1..]:
//
//   CommandLine cl(argc, argv, "zelk-mkdb", kUsage);
//   while (cl.next()) {
//       if (cl.is("-o", "--out")) out = cl.value();
//       else if (cl.is("-n", "--entries")) n = cl.integer(1, 1000);
//       else if (cl.is_option()) cl.unknown();
//       else sources.push_back(cl.arg());
//   }
//
// next() answers "-h"/"--help" (the usage text on the tool's standard output)
// and "--version" itself and ends the process with status 0.  Every error
// prints "<program>: <message>" and "(see <program> --help)" on the tool's
// standard error and ends the process with kUsageStatus.
class CommandLine {
public:
    CommandLine(int argc, char** argv, const char* program, const char* usage);

    bool next();
    const std::string& arg() const { return arg_; }
    bool is(const char* name) const { return arg_ == name; }
    bool is(const char* short_name, const char* long_name) const { return arg_ == short_name || arg_ == long_name; }
    // A word that starts with '-' and is not "-" alone (standard input).
    bool is_option() const { return arg_.size() > 1 && arg_[0] == '-'; }

    // The word after the option; an error when there is none.
    std::string value();
    // The value as a whole number from lo to hi, or as a decimal number.
    long long integer(long long lo, long long hi);
    double real(double lo, double hi);
    // The value, which must be one of the words of `choices` ("a|b|c").
    std::string choice(const char* choices);

    [[noreturn]] void unknown() const;
    [[noreturn]] void error(const std::string& message) const;

private:
    int argc_;
    char** argv_;
    int at_ = 0;
    std::string arg_;
    const char* program_;
    const char* usage_;
};

// "<program> (zelk) <version>", what --version prints.
std::string version_line(const char* program);

// Flushes a tool's output stream and tells whether everything written to it
// reached its file (a full disk or /dev/full shows here).
bool output_ok(std::FILE* f);

}  // namespace zelk_tools

#endif
