// modelfile.h - the binary model files of the methods.
//
// A model file is a magic word, then int32 fields and raw arrays in the
// machine's byte order, written and read in one piece so that loading costs
// one read.  Every count is checked against the bytes actually present.
#ifndef ZELK_METHODS_MODELFILE_H
#define ZELK_METHODS_MODELFILE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // Writes the bytes to a temporary file beside path, then renames it.
    bool save(const char* path) const;
    std::vector<unsigned char> bytes;
};

class Reader {
public:
    // Reads the whole file; false when it can't be read.
    bool load(const char* path);
    bool i32(std::int32_t* v) { return raw(v, sizeof *v); }
    template <typename T>
    bool array(std::vector<T>* v, std::size_t count) {
        if (count > remaining() / sizeof(T)) return false;
        v->resize(count);
        return raw(v->data(), count * sizeof(T));
    }
    bool raw(void* p, std::size_t n) {
        if (n > remaining()) return false;
        if (n > 0) std::memcpy(p, bytes.data() + pos, n);
        pos += n;
        return true;
    }
    std::size_t remaining() const { return bytes.size() - pos; }

private:
    std::vector<unsigned char> bytes;
    std::size_t pos = 0;
};

}  // namespace modelfile

#endif
