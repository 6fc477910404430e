// rng.h - a seeded random source whose numbers are the same on every
// platform and library (the standard distributions are not).
#ifndef ZELK_TOOLS_RNG_H
#define ZELK_TOOLS_RNG_H

#include <cstdint>
#include <random>
#include <string_view>

namespace zelk_tools {

// 64-bit FNV-1a of a text, to derive a seed from names.
inline std::uint64_t hash_text(std::string_view s, std::uint64_t h = 1469598103934665603ULL) {
    for (const unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

class Rng {
public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t next() { return engine_(); }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // Uniform in [0, n).
    std::uint64_t below(std::uint64_t n) {
        return n == 0 ? 0 : static_cast<std::uint64_t>(unit() * static_cast<double>(n));
    }

private:
    std::mt19937_64 engine_;
};

}  // namespace zelk_tools

#endif
