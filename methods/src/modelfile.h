// modelfile.h - the binary model files of the methods.
//
// A model file is a magic word, then int32 fields and raw arrays in the
// machine's byte order, each array aligned for its type, and at the end a
// 64-bit checksum of everything before it (checksum.h; the files of earlier
// versions, summed otherwise, are still read).  Loading reads the whole file
// into memory (a file replaced or rewritten while a program runs can't take
// its pages away), checks the sum and hands out views of the arrays: no
// parsing and no copy beyond the one read.  Every count is checked against
// the bytes actually present.
#ifndef ZELK_METHODS_MODELFILE_H
#define ZELK_METHODS_MODELFILE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace modelfile {

class Writer {
public:
    void i32(std::int32_t v) { raw(&v, sizeof v); }
    void f32(float v) { raw(&v, sizeof v); }
    template <typename T>
    void array(std::span<const T> v) {
        pad(alignof(T));
        raw(v.data(), v.size_bytes());
    }
    void raw(const void* p, std::size_t n) {
        if (n == 0) return;
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        std::memcpy(bytes.data() + at, p, n);
    }
    // Zero bytes up to the next multiple of n, so that the next array is aligned.
    void pad(std::size_t n) { bytes.resize((bytes.size() + n - 1) / n * n, 0); }
    // Writes the bytes and their checksum to a new temporary file beside
    // path (created exclusively), then renames it over path, so that a reader
    // sees the old file or the new one, never a part.  false, with nothing
    // left behind, when that fails.
    bool save(const char* path) const;
    // The same without the checksum, for text files.
    bool save_plain(const char* path) const;
    std::vector<unsigned char> bytes;
};

enum class LoadStatus { ok, unreadable, damaged, too_large };

// No model is larger; a larger file is refused before it is read.
inline constexpr std::size_t kMaxModelBytes = std::size_t{64} << 20;

class Reader {
public:
    // Reads the whole regular file and checks its sum.  A file whose sum is
    // wrong is read again a few times, a little later each time, since it may
    // be in the middle of being rewritten.
    LoadStatus load(const char* path);
    bool i32(std::int32_t* v) { return raw(v, sizeof *v); }
    bool f32(float* v) { return raw(v, sizeof *v); }
    // A view of the next count values, after the padding that aligns them for T.
    template <typename T>
    bool array(std::span<const T>* out, std::size_t count) {
        const std::size_t aligned = (pos_ + alignof(T) - 1) / alignof(T) * alignof(T);
        if (aligned > size_) return false;
        pos_ = aligned;
        if (count > remaining() / sizeof(T)) return false;
        const unsigned char* at = base_ + pos_;
        *out = count == 0 ? std::span<const T>() : std::span<const T>(reinterpret_cast<const T*>(at), count);
        pos_ += count * sizeof(T);
        return true;
    }
    bool raw(void* p, std::size_t n) {
        if (n > remaining()) return false;
        if (n > 0) std::memcpy(p, base_ + pos_, n);
        pos_ += n;
        return true;
    }
    // Bytes of the body not yet taken (the checksum is no part of it).
    std::size_t remaining() const { return size_ - pos_; }
    // Keeps the bytes alive for the views.
    std::shared_ptr<const void> storage() const { return storage_; }

private:
    LoadStatus read_once(const char* path);
    std::shared_ptr<const void> storage_;
    const unsigned char* base_ = nullptr;
    std::size_t size_ = 0, pos_ = 0;
};

// The messages of a failed load, naming the kind of model ("template", ...).
std::string load_error(LoadStatus status, const char* kind, const char* path);

}  // namespace modelfile

#endif
