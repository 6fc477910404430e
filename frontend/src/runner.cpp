// runner.cpp: ejecuta over pipe2, posix_spawn, poll, read and waitpid.
//
// The child is spawned with the pipe's write end as its standard output; the
// runner closes its own copy of the write end at once, so end of file comes
// as soon as every writer has gone, and it reads while the child runs, so a
// child that writes more than the pipe holds is never left blocked. It
// watches the child through a process descriptor as well: once the child
// has ended it takes what is still in the pipe and stops, even when a
// program the child left behind keeps the pipe open.
#include "runner.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace runner {
namespace {

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Moves a descriptor above the standard ones, so that the child's
// redirections of 0, 1 and 2 can't close or reuse it. Returns false on
// failure, with errno set.
bool lift(Fd &fd)
{
    if (fd.get() > STDERR_FILENO)
        return true;
    int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (lifted < 0)
        return false;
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
int processDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

std::string failure(const char *call, int code)
{
    return std::string("Error: ") + call + " failed. " + std::to_string(code);
}

// Starts the child; returns 0 or the error number.
int spawn(pid_t *pid, const std::string &program, const std::string &argument,
          const std::string &folder, int output)
{
    SpawnActions a;
    int rc = posix_spawn_file_actions_addopen(&a.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_adddup2(&a.actions, output, STDOUT_FILENO);
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(&a.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addchdir_np(&a.actions, folder.c_str());
    if (rc != 0)
        return rc;

    // The child starts with default signal handling and nothing blocked,
    // whatever the window program has set for itself.
    SpawnAttributes s;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    rc = posix_spawnattr_setsigmask(&s.attributes, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&s.attributes, &defaults);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&s.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc != 0)
        return rc;

    std::string arg0 = program, arg1 = argument;
    char *argv[] = {arg0.data(), arg1.data(), nullptr};
    return posix_spawn(pid, program.c_str(), &a.actions, &s.attributes, argv, environ);
}

}  // namespace

std::string ejecuta(const std::string &program, const std::string &argument,
                    const std::string &folder)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return failure("CreatePipe", errno);
    Fd readEnd(ends[0]), writeEnd(ends[1]);
    if (!lift(readEnd) || !lift(writeEnd))
        return failure("CreatePipe", errno);

    pid_t pid = 0;
    if (int rc = spawn(&pid, program, argument, folder, writeEnd.get()); rc != 0)
        return failure("CreateProcess", rc);
    writeEnd.reset();

    Fd child(processDescriptor(pid));  // poll skips a -1
    std::string output;
    int readError = 0;
    bool childEnded = false;
    char buffer[65536];
    if (::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0)
        readError = errno;
    while (readError == 0) {
        ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n > 0) {
            std::size_t room = kOutputLimit - output.size();
            output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0)
            break;  // every writer has gone
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            readError = errno;
            break;
        }
        if (childEnded)
            break;  // the pipe is empty and the child is gone
        pollfd watched[2] = {{readEnd.get(), POLLIN, 0}, {child.get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
            readError = errno;
            break;
        }
        if (watched[1].revents != 0)
            childEnded = true;
    }
    // Closing the read end first: a child still writing then ends at once.
    readEnd.reset();
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (readError != 0)
        return failure("ReadFile", readError);
    return output;
}

}  // namespace runner
