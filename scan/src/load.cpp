// load.cpp - load_scan, load_scan_bytes: the file read whole, or bytes in
// memory, its format told by its first bytes (never by its name), and handed
// to the decoder of that format.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "scan_internal.h"

namespace {

// The length is passed in because some signatures contain zero bytes, which strlen would stop at.
// Input shorter than the signature is a plain mismatch, and memcmp never reads past its end.
bool starts(const std::vector<unsigned char>& b, const char* magic, std::size_t n) {
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

// Formats that are images but not ours to read, by their first bytes.
const char* other_format(const std::vector<unsigned char>& b) {
    if (starts(b, "GIF87a", 6) || starts(b, "GIF89a", 6)) return "GIF";
    // RIFF is a general container: bytes 4 to 7 hold a length, and the name at byte 8 tells what
    // is inside. A RIFF file of another kind falls through to the later tests.
    if (starts(b, "RIFF", 4) && b.size() >= 12 && std::memcmp(b.data() + 8, "WEBP", 4) == 0) return "WebP";
    if (starts(b, "\0\0\0\x0cjP  ", 8)) return "JPEG 2000";
    if (b.size() >= 12 && std::memcmp(b.data() + 4, "ftyp", 4) == 0) return "HEIF/AVIF";
    if (starts(b, "%PDF", 4)) return "PDF";
    if (starts(b, "<?xml", 5) || starts(b, "<svg", 4)) return "SVG";
    // The letter after P keeps these two apart from P1 to P7, which decode_bytes tests later.
    if (starts(b, "Pf", 2) || starts(b, "PF", 2)) return "floating-point netpbm";
    return nullptr;
}

}  // namespace

const char* scan_status_name(ScanStatus status) {
    switch (status) {
        case ScanStatus::ok: return "ok";
        case ScanStatus::unreadable: return "can't be read";
        case ScanStatus::not_image: return "not an image file";
        case ScanStatus::unsupported: return "unsupported format";
        case ScanStatus::truncated: return "truncated file";
        case ScanStatus::damaged: return "damaged file";
        case ScanStatus::too_large: return "image too large";
        case ScanStatus::no_storage: return "no storage";
        case ScanStatus::too_costly: return "too costly";
    }
    // Reached only by a value outside the cases above. With no default in the switch, a compiler
    // that checks enum switches can report a missing case.
    return "?";
}

double scan_time_budget = 20.0;

namespace {
constexpr long long kTrimBytes = 64LL << 20;
}  // namespace
// One per thread, so loads on different threads don't see each other's budget, page or clock.
// LoadContext fills it for the length of one load.
thread_local ScanContext scan_context;

// ---- the memory budget -------------------------------------------------------------

ScanReservation::ScanReservation(ScanReservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
    // The source must forget its bytes, or both destructors would give them back and used_ would
    // fall too far.
    other.budget_ = nullptr;
    other.bytes_ = 0;
}

ScanReservation& ScanReservation::operator=(ScanReservation&& other) noexcept {
    if (this != &other) {
        // What this object already held goes back first; overwriting the members would leave those
        // bytes counted as used for good.
        release();
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.budget_ = nullptr;
        other.bytes_ = 0;
    }
    return *this;
}

ScanReservation::~ScanReservation() { release(); }

// May be called repeatedly: after the first call budget_ is null, so the destructor gives nothing
// back a second time.
void ScanReservation::release() {
    if (budget_ != nullptr) budget_->give_back(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

// Blocks until the bytes fit or nothing else is reserved. With a limit of 100, a request for 150
// waits for used_ to reach 0 and then runs alone, so a request above the limit is delayed, not
// refused. A request of zero or less returns an empty reservation at once.
ScanReservation ScanBudget::reserve(long long bytes) {
    ScanReservation r;
    if (bytes <= 0) return r;
    std::unique_lock lock(mutex_);
    // A file that waits holds nothing of the budget, so waiting can't deadlock.
    freed_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= limit_; });
    used_ += bytes;
    peak_ = std::max(peak_, used_);
    r.budget_ = this;
    r.bytes_ = bytes;
    return r;
}

// The trim comes before used_ falls, so a waiting thread is let in only after the freed memory was
// offered back to the system. It can return only what is already freed, so an image has to be
// destroyed before its reservation.
void ScanBudget::give_back(long long bytes) {
    // The allocator keeps what a thread freed for that thread: a large image
    // is handed back to the system, so that the next file's memory replaces
    // it instead of adding to it.
    if (bytes >= kTrimBytes) ::malloc_trim(0);
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
    }
    // All waiters are woken because they ask for different sizes: a single one might still not fit
    // while another would.
    freed_.notify_all();
}

long long ScanBudget::in_use() const {
    std::lock_guard lock(mutex_);
    return used_;
}

long long ScanBudget::peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

long long scan_default_budget() {
    if (const char* set = std::getenv("ZELK_MEMORY_BUDGET"); set != nullptr && set[0] != '\0') {
        char* end = nullptr;
        const long long mib = std::strtoll(set, &end, 10);
        // The setting is a whole number of MiB: "512" gives 512 << 20 = 536870912 bytes, while
        // "512M" is ignored because parsing stops at the M. The upper bound keeps the shift from
        // overflowing and also rejects the LLONG_MAX that strtoll returns for a huge number.
        if (*end == '\0' && mib > 0 && mib < (1LL << 40)) return mib << 20;
    }
    const long long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    long long memory = pages > 0 && page > 0 ? pages * page : 4LL << 30;
    // A process limit below the physical memory counts instead of it: 16 GiB of memory under a 2
    // GiB RLIMIT_AS gives a budget of 1 GiB.
    for (const int which : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit lim {};
        if (::getrlimit(which, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
            memory = std::min(memory, static_cast<long long>(lim.rlim_cur));
    }
    return memory / 2;
}

// ---- reading a file ----------------------------------------------------------------

namespace {

ScanFile decode_bytes(const unsigned char* data, std::size_t size);

ScanFile read_and_decode(const char* path) {
    ScanFile out;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO would block the open
    if (fd < 0) {
        scan_fail(&out, ScanStatus::unreadable, std::string("can't open: ") + std::strerror(errno));
        return out;
    }
    // Zeroed so that st_mode is defined when fstat fails; the message is then "not a regular
    // file".
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        scan_fail(&out, ScanStatus::unreadable, S_ISDIR(st.st_mode) ? "is a folder, not a file" : "not a regular file");
        return out;
    }
    // Tested before the vector is allocated, so an oversized file costs no memory.
    if (st.st_size > SCAN_MAX_BYTES) {
        ::close(fd);
        scan_fail(&out, ScanStatus::too_large, "file too large (" + std::to_string(st.st_size >> 20) + " MiB)");
        return out;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may change errno.
            const int e = errno;
            ::close(fd);
            scan_fail(&out, ScanStatus::unreadable, std::string("can't read: ") + std::strerror(e));
            return out;
        }
        // The file became shorter since fstat; the resize below drops the unread tail.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    // Capacity, not size: shrinking a vector keeps its allocation, and that is the memory really
    // held while the decoder runs.
    scan_context.file_bytes = static_cast<long long>(bytes.capacity());
    return decode_bytes(bytes.data(), bytes.size());
}

ScanFile decode_bytes(const unsigned char* data, std::size_t size) {
    ScanFile out;
    // Only the tests use this copy, and the longest looks at 12 bytes. The decoders get the
    // caller's whole buffer.
    const std::vector<unsigned char> bytes(data, data + std::min<std::size_t>(size, 16));  // enough to tell
    if (bytes.empty()) {
        scan_fail(&out, ScanStatus::not_image, "empty file");
        return out;
    }
    if (const char* other = other_format(bytes)) {
        scan_fail(&out, ScanStatus::unsupported, std::string("unsupported format (") + other + ")");
        return out;
    }
    if (bytes[0] == 'P' && bytes.size() >= 2 && bytes[1] >= '1' && bytes[1] <= '7') return decode_netpbm(data, size);
    if (starts(bytes, "\x89PNG\r\n\x1a\n", 8)) return decode_png(data, size);
    if (starts(bytes, "\xff\xd8\xff", 3)) return decode_jpeg(data, size);
    // II is little-endian and MM big-endian; * (42) marks classic TIFF and + (43) BigTIFF.
    if (starts(bytes, "II*\0", 4) || starts(bytes, "MM\0*", 4) || starts(bytes, "II+\0", 4) ||
        starts(bytes, "MM\0+", 4))
        return decode_tiff(data, size);
    if (starts(bytes, "BM", 2)) return decode_bmp(data, size);
    scan_fail(&out, ScanStatus::not_image, "not an image file");
    return out;
}

// The decoders see the budget and the deadline through the thread's context.
struct LoadContext {
    // Replacing the whole context first clears whatever an earlier load on this thread left. Loads
    // must not nest on one thread, since the inner one would wipe the outer one's context.
    LoadContext(ScanBudget* budget, int page) {
        scan_context = ScanContext{};
        scan_context.budget = budget;
        scan_context.page = page;
        scan_context.timed = true;
        scan_start_clock();
    }
    ~LoadContext() { scan_context = ScanContext{}; }
};

// The context stands outside the try, so it is still set in the handler and is cleared on every
// way out. Only bad_alloc becomes a status; other exceptions pass to the caller after the context
// is cleared.
template <typename Load>
ScanFile guarded_load(ScanBudget* budget, int page, Load&& load) {
    LoadContext context(budget, page);
    try {
        return load();
    } catch (const std::bad_alloc&) {
        ScanFile out;
        scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        return out;
    }
}

}  // namespace

ScanFile load_scan(const char* path, ScanBudget* budget, int page) {
    return guarded_load(budget, page, [&] { return read_and_decode(path); });
}

ScanFile load_scan_bytes(const unsigned char* bytes, std::size_t size, ScanBudget* budget, int page) {
    return guarded_load(budget, page, [&] {
        if (size > static_cast<unsigned long long>(SCAN_MAX_BYTES)) {
            ScanFile out;
            scan_fail(&out, ScanStatus::too_large, "file too large (" + std::to_string(size >> 20) + " MiB)");
            return out;
        }
        scan_context.file_bytes = static_cast<long long>(size);
        return decode_bytes(bytes, size);
    });
}

// Takes 1 to 4 channels of 8 bits, as s has four places. With 2 or 4 channels the last one is
// alpha.
unsigned char scan_grey_pixel(const unsigned char* samples, int channels) {
    unsigned s[4] = {0, 0, 0, 0};
    for (int k = 0; k < channels; ++k) s[k] = samples[k];
    return scan_grey(s, channels, 255, channels == 2 || channels == 4);
}
