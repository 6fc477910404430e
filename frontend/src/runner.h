// runner.h: the console program runner of the window program.
//
// ejecuta starts one program with one argument, captures the start of what
// it writes to standard output and returns it; it is the window program's
// own thin layer over the POSIX process and pipe calls.
#pragma once

#include <cstddef>
#include <string>

namespace runner {

// Never more than this many bytes of a child's output are returned.
inline constexpr std::size_t kOutputLimit = 10240;

// Runs `program` (a path, not looked up in PATH) with `argument` as its one
// argument and `folder` as its working folder, and waits, without a time
// limit, until it has ended. Its standard output is a pipe, its standard
// input and standard error are the null device; it inherits the environment.
// No command processor is involved, so the argument reaches the program
// whole and uninterpreted.
//
// Returns the first kOutputLimit bytes the child wrote, unchanged (whatever
// lies beyond is read and dropped, so the child never blocks on a full pipe),
// or one of the error texts "Error: CreatePipe failed. N",
// "Error: CreateProcess failed. N", "Error: ReadFile failed. N" with the
// system error number N. The child's exit status is not used.
std::string ejecuta(const std::string &program, const std::string &argument,
                    const std::string &folder);

}  // namespace runner
