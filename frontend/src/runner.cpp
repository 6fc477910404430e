// runner.cpp - run_child and ejecuta over pipe2, posix_spawn, poll, read,
// waitpid and kill.
//
// The child is spawned with the pipe's write end as its standard output; the
// runner closes its own copy of the write end at once, so end of file comes
// as soon as every writer has gone, and it reads while the child runs, so a
// child that writes more than the pipe holds is never left blocked.  It
// watches the child through a process descriptor as well (or, where the
// system has none, by asking every few milliseconds): once the child has
// ended it takes what is still in the pipe and stops, even when a program
// the child left behind keeps the pipe open.  One poll waits for all of
// these, for the caller's stop descriptor and for the next deadline, so a
// child that hangs, writes without end or closes its output and keeps
// running is ended on time.
#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// How often a child is asked after where no process descriptor tells.
constexpr std::chrono::milliseconds kAskEvery{20};

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Moves a descriptor above the standard ones, so that the child's
// redirections of 0, 1 and 2 can't close or reuse it.  Returns false on
// failure, with errno set.
bool lift(Fd& fd) {
    if (fd.get() > STDERR_FILENO) return true;
    const int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (lifted < 0) return false;
    fd.reset(lifted);
    return true;
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// A descriptor that becomes readable when the child has ended, or -1 where
// the system has none.
int process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

std::string failure(const char* call, int code) {
    return std::string("Error: ") + call + " failed. " + std::to_string(code);
}

// Starts the child; returns 0 or the error number.
int spawn(pid_t* pid, const std::string& program, const std::string& argument, const std::string& folder, int output) {
    SpawnActions a;
    int rc = posix_spawn_file_actions_addopen(&a.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&a.actions, output, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&a.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&a.actions, folder.c_str());
    if (rc != 0) return rc;

    // The child starts with default signal handling and nothing blocked,
    // whatever the window program has set for itself, in a process group of
    // its own, so that ending it ends what it started too.
    SpawnAttributes s;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    rc = posix_spawnattr_setsigmask(&s.attributes, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attributes, &defaults);
    if (rc == 0) rc = posix_spawnattr_setpgroup(&s.attributes, 0);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&s.attributes,
                                      POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    if (rc != 0) return rc;

    std::string arg0 = program, arg1 = argument;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    return posix_spawn(pid, program.c_str(), &a.actions, &s.attributes, argv, environ);
}

// Milliseconds from now to t, at least 0, at most what poll takes.
int milliseconds_until(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
}

}  // namespace

Run run_child(const std::string& program, const std::string& argument, const std::string& folder,
              std::chrono::milliseconds limit, int stop) {
    Run run;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        run.text = failure("CreatePipe", errno);
        return run;
    }
    Fd read_end(ends[0]), write_end(ends[1]);
    if (!lift(read_end) || !lift(write_end)) {
        run.text = failure("CreatePipe", errno);
        return run;
    }

    pid_t pid = 0;
    if (const int rc = spawn(&pid, program, argument, folder, write_end.get()); rc != 0) {
        run.text = failure("CreateProcess", rc);
        return run;
    }
    write_end.reset();

    Fd child(process_descriptor(pid));
    int read_error = 0;
    if (::fcntl(read_end.get(), F_SETFL, O_NONBLOCK) != 0) read_error = errno;
    if (read_error != 0) read_end.reset();

    // Ending the child: SIGTERM at `next_signal`, SIGKILL kGrace after it.
    Clock::time_point next_signal = Clock::now() + limit;
    int signals_sent = 0;
    bool stop_asked = false;
    int status = 0;
    bool reaped = false;
    char buffer[65536];
    for (;;) {
        if (!reaped) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            reaped = r == pid || (r < 0 && errno == ECHILD);
        }
        // Whatever the pipe holds now; after the child's end, that is all it wrote.
        while (read_end.get() >= 0) {
            const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
            if (n > 0) {
                const std::size_t room = kOutputLimit - run.text.size();
                run.text.append(buffer, std::min(room, static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) break;
            if (n < 0) read_error = errno;
            read_end.reset();  // every writer has gone, or the pipe failed
        }
        if (reaped) break;

        if (Clock::now() >= next_signal && signals_sent < 2) {
            ::kill(-pid, signals_sent == 0 ? SIGTERM : SIGKILL);
            ++signals_sent;
            next_signal = Clock::now() + kGrace;
        }
        pollfd watched[3] = {
            {read_end.get(), POLLIN, 0}, {child.get(), POLLIN, 0}, {signals_sent == 0 ? stop : -1, POLLIN, 0}};
        int timeout = signals_sent < 2 ? milliseconds_until(next_signal) : -1;
        if (child.get() < 0) timeout = timeout < 0 ? int(kAskEvery.count()) : std::min(timeout, int(kAskEvery.count()));
        if (::poll(watched, 3, timeout) < 0 && errno != EINTR && errno != EAGAIN) {
            // Nothing left to wait on but time: ask again soon.
            ::usleep(static_cast<useconds_t>(kAskEvery.count()) * 1000);
        }
        if (watched[2].revents != 0 && !stop_asked) {
            stop_asked = true;
            next_signal = Clock::now();
        }
    }

    if (signals_sent > 0) {
        run.ending = stop_asked ? Ending::stopped : Ending::timed_out;
    } else if (WIFSIGNALED(status)) {
        run.ending = Ending::signalled;
        run.code = WTERMSIG(status);
    } else {
        run.ending = Ending::exited;
        run.code = WEXITSTATUS(status);
    }
    if (read_error != 0) run.text = failure("ReadFile", read_error);
    return run;
}

std::string ejecuta(const std::string& program, const std::string& argument, const std::string& folder) {
    return run_child(program, argument, folder).text;
}

}  // namespace runner
