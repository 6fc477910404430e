// runner.h - the console program runner of the window program.
//
// ejecuta starts one program with one argument, captures the start of what
// it writes to standard output and returns it; run_child is the same run
// with a time limit, a way for the caller to stop it and an account of how
// the child ended.  Both are the window program's own thin layer over the
// POSIX process and pipe calls.
#ifndef BRIVANE_RUNNER_H
#define BRIVANE_RUNNER_H

#include <chrono>
#include <cstddef>
#include <string>

namespace runner {

// Never more than this many bytes of a child's output are returned.
inline constexpr std::size_t kOutputLimit = 10240;

// How long a child may run before it is ended.
inline constexpr std::chrono::milliseconds kTimeLimit{60000};

// How long a child asked to end (SIGTERM) has before it is killed (SIGKILL).
inline constexpr std::chrono::milliseconds kGrace{1000};

enum class Ending {
    not_started,  // the pipe or the child could not be made; text is the error
    exited,       // code is the exit status
    signalled,    // code is the number of the signal that ended it
    timed_out,    // still running at the time limit, so ended by the runner
    stopped,      // ended by the runner because the caller asked
};

struct Run {
    // The first kOutputLimit bytes the child wrote, unchanged, or one of the
    // error texts "Error: CreatePipe failed. N", "Error: CreateProcess
    // failed. N", "Error: ReadFile failed. N" with the system error number N.
    std::string text;
    Ending ending = Ending::not_started;
    int code = 0;
};

// Runs `program` (a path, not looked up in PATH) with `argument` as its one
// argument and `folder` as its working folder.  Its standard output is a
// pipe, its standard input and standard error are the null device; it
// inherits the environment.  No command processor is involved, so the
// argument reaches the program whole and uninterpreted.  Whatever the child
// writes beyond kOutputLimit bytes is read and dropped, so it never blocks
// on a full pipe.
//
// Returns once the child has ended.  The child leads a process group of its
// own; when it is still running after `limit`, or when `stop` (a descriptor,
// -1 for none) becomes readable, the group is sent SIGTERM, and SIGKILL
// kGrace later.  Blocks the calling thread meanwhile.
Run run_child(const std::string& program, const std::string& argument, const std::string& folder,
              std::chrono::milliseconds limit = kTimeLimit, int stop = -1);

// run_child with the default limit, returning the text alone.
std::string ejecuta(const std::string& program, const std::string& argument, const std::string& folder);

}  // namespace runner

#endif
