// modelfile.h - the binary model files of the methods.
//
// A model file is a magic word, then int32 fields and raw arrays in the
// machine's byte order, each array aligned for its type.  Loading maps the
// file and hands out views of its arrays: no parsing and no copy, and only
// the pages a search touches are read in.  Every count is checked against the
// bytes actually present.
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
    template <typename T>
    void array(const std::vector<T>& v) { raw(v.data(), v.size() * sizeof(T)); }
    void raw(const void* p, std::size_t n) {
        if (n == 0) return;
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        std::memcpy(bytes.data() + at, p, n);
    }
    // Zero bytes up to the next multiple of n, so that the next array is aligned.
    void pad(std::size_t n) { bytes.resize((bytes.size() + n - 1) / n * n, 0); }
    // Writes the bytes to a temporary file beside path, then renames it.
    bool save(const char* path) const;
    std::vector<unsigned char> bytes;
};

class Reader {
public:
    // Maps the whole file read-only; false when it can't be opened or mapped.
    bool load(const char* path);
    bool i32(std::int32_t* v) { return raw(v, sizeof *v); }
    // A view of the next count values in the mapping, which must be aligned for T.
    template <typename T>
    bool view(std::span<const T>* out, std::size_t count) {
        if (count > remaining() / sizeof(T)) return false;
        const unsigned char* at = base_ + pos_;
        if (count > 0 && reinterpret_cast<std::uintptr_t>(at) % alignof(T) != 0) return false;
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
    std::size_t remaining() const { return size_ - pos_; }
    // Keeps the mapping alive for the views.
    std::shared_ptr<const void> storage() const { return mapping_; }

private:
    std::shared_ptr<const void> mapping_;
    const unsigned char* base_ = nullptr;
    std::size_t size_ = 0, pos_ = 0;
};

}  // namespace modelfile

#endif
