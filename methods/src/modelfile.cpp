// modelfile.cpp - whole-file reading with a checksum, and writing by a new
// file and a rename.
#include "modelfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "checksum.h"

namespace modelfile {

namespace {

constexpr std::size_t kSum = sizeof(std::uint64_t);
// Reads of a file whose sum is wrong, and the pause before the first retry (doubled each time).
constexpr int kReads = 5;
constexpr int kFirstPauseMs = 5;

// Memory for a file's bytes, unmapped when the last view goes.  All its
// pages are made at once: faulting them in one by one while reading costs
// more.  A model-sized block is asked for in transparent huge pages where the
// kernel has them: one 2 MB page is made, cleared and later taken down in a
// fraction of the time of the 300 small pages of a 1.2 MB model.  Without
// them the same call gives small pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{256} << 10;

std::shared_ptr<unsigned char> block(std::size_t size) {
    const bool huge = size >= kHugeFrom;
    const std::size_t length = huge ? (size + kHugePage - 1) / kHugePage * kHugePage : size;
    // A huge page must start on a 2 MB boundary: map a page more and give
    // back what lies outside the aligned part.
    const std::size_t reserved = huge ? length + kHugePage : length;
    void* p = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* at = static_cast<unsigned char*>(p);
    if (huge) {
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(at);
        const std::size_t head = (kHugePage - start % kHugePage) % kHugePage;
        if (head > 0) ::munmap(at, head);
        ::munmap(at + head + length, kHugePage - head);
        at += head;
        ::madvise(at, length, MADV_HUGEPAGE);
    }
    // Only the part that will be read: where the kernel gives no huge page,
    // the rest of the 2 MB would be small pages made for nothing.  Before
    // Linux 5.14 the pages come by faults while reading instead.
    ::madvise(at, size, MADV_POPULATE_WRITE);
    return std::shared_ptr<unsigned char>(at, [length](unsigned char* q) { ::munmap(q, length); });
}

bool write_all(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool write_file(const char* path, const std::vector<unsigned char>& bytes, bool with_sum) {
    std::string tmp = std::string(path) + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::uint64_t sum = checksum(bytes.data(), bytes.size());
    unsigned char tail[kSum];
    std::memcpy(tail, &sum, kSum);
    bool ok = ::fchmod(fd, 0644 & ~mask) == 0 && write_all(fd, bytes.data(), bytes.size()) &&
              (!with_sum || write_all(fd, tail, kSum)) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool Writer::save(const char* path) const { return write_file(path, bytes, true); }

bool Writer::save_plain(const char* path) const { return write_file(path, bytes, false); }

LoadStatus Reader::read_once(const char* path) {
    storage_.reset();
    base_ = nullptr;
    size_ = pos_ = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LoadStatus::unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return LoadStatus::unreadable;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxModelBytes) {
        ::close(fd);
        return LoadStatus::too_large;
    }
    // Read to the end, whatever the size was a moment ago.
    std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1, size = 0;
    std::shared_ptr<unsigned char> buffer = block(capacity);
    for (;;) {
        if (buffer == nullptr) {
            ::close(fd);
            return LoadStatus::unreadable;
        }
        if (size == capacity) {
            // Grown while being read: still within the bound.
            if (capacity > kMaxModelBytes) {
                ::close(fd);
                return LoadStatus::too_large;
            }
            std::shared_ptr<unsigned char> grown = block(capacity * 2);
            if (grown != nullptr) std::memcpy(grown.get(), buffer.get(), size);
            buffer = std::move(grown);
            capacity *= 2;
            continue;
        }
        const ssize_t n = ::read(fd, buffer.get() + size, capacity - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return LoadStatus::unreadable;
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const unsigned char* bytes = buffer.get();
    if (size < kSum) return LoadStatus::damaged;
    std::uint64_t sum;
    std::memcpy(&sum, bytes + size - kSum, kSum);
    if (checksum(bytes, size - kSum) != sum && former_checksum(bytes, size - kSum) != sum) return LoadStatus::damaged;
    storage_ = std::move(buffer);
    base_ = bytes;
    size_ = size - kSum;
    return LoadStatus::ok;
}

LoadStatus Reader::load(const char* path) {
    LoadStatus status = read_once(path);
    for (int i = 1, pause = kFirstPauseMs; i < kReads && status == LoadStatus::damaged; ++i, pause *= 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        status = read_once(path);
    }
    return status;
}

std::string load_error(LoadStatus status, const char* kind, const char* path) {
    if (status == LoadStatus::unreadable) return std::string("can't read the ") + kind + " model '" + path + "'";
    if (status == LoadStatus::too_large)
        return std::string("the ") + kind + " model '" + path + "' is too large for a model (more than " +
               std::to_string(kMaxModelBytes >> 20) + " MB)";
    return std::string("the ") + kind + " model '" + path + "' is damaged (its checksum is wrong)";
}

}  // namespace modelfile
