// json.cpp - JSON strings of any bytes.
#include "json.h"

#include <cstdio>

namespace zelk_tools {

// Writes strings of any bytes as JSON strings that are valid UTF-8. json_string walks the input
// and asks utf8_length for the size of the character at i, which must lie inside the string; 0
// means malformed or cut off, and then one byte is replaced and reading goes on at the next.
std::size_t utf8_length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned min = 0, value = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80, value = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800, value = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000, value = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = value << 6 | (byte(i + k) & 0x3F);
    }
    // Refuses values written in too many bytes, surrogates and values past the Unicode range: E0
    // 80 80 gives 0, below its minimum of 0x800.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return n;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = utf8_length(s, i);
        if (n == 0) {
            // A byte of no valid sequence: the low surrogate U+DC00 + byte,
            // which reads back to the same byte as file names are read
            // (Python's surrogateescape), so no name is lost.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", 0xDC00 + c);
            out += buf;
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out + "\"";
}

}  // namespace zelk_tools
