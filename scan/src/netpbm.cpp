// netpbm.cpp - every netpbm format into grey: P1 to P6 with 8- or 16-bit
// samples and P7 (PAM).
//
// Header tokens are separated by white space; a "#" starts a comment that
// runs to the end of its line.  One white-space character ends the header of
// a raw file.  A plain bit map's pixels are the characters 0 and 1, with or
// without white space between them.  Bit maps have 1 for black; grey and
// colour samples are brightness out of the maximum value; PAM's
// BLACKANDWHITE tuples have 0 for black.
#include <algorithm>
#include <cstring>
#include <string>

#include "scan_internal.h"

namespace {

// A view that doesn't own its bytes. The parsers only move it forward, and each must test end()
// before reading p[at].
struct Cursor {
    const unsigned char* p;
    std::size_t n;
    std::size_t at = 0;
    bool end() const { return at >= n; }
};

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Stops on the first byte that is neither space nor comment, or at the end. The comment loop halts
// on the newline itself, which the next round takes as white space.
void skip_space_and_comments(Cursor& c) {
    while (!c.end()) {
        if (is_space(c.p[c.at])) {
            ++c.at;
        } else if (c.p[c.at] == '#') {
            while (!c.end() && c.p[c.at] != '\n') ++c.at;
        } else {
            break;
        }
    }
}

// An unsigned decimal number; false (status set) when there is none.
bool number(Cursor& c, long long* v, ScanFile* out) {
    // Running out of bytes counts as truncated, any other non-digit as damaged; a sign is
    // therefore refused. On success the cursor rests on the first byte after the digits, which the
    // caller has to deal with.
    skip_space_and_comments(c);
    if (c.end()) return scan_fail(out, ScanStatus::truncated, "the file ends inside the header");
    if (c.p[c.at] < '0' || c.p[c.at] > '9')
        return scan_fail(out, ScanStatus::damaged, "a header number is not a number");
    long long x = 0;
    while (!c.end() && c.p[c.at] >= '0' && c.p[c.at] <= '9') {
        x = x * 10 + (c.p[c.at] - '0');
        // Tested after each digit, so x is at most 1,000,000,000 before the next multiplication
        // and can't overflow, however long the digit string is.
        if (x > 1'000'000'000) return scan_fail(out, ScanStatus::damaged, "a header number is out of range");
        ++c.at;
    }
    *v = x;
    return true;
}

// The defaults of depth and maxval are those of a bit map, whose header gives only width and
// height.
struct Layout {
    long long width = 0, height = 0, depth = 1, maxval = 1;
    bool bits = false;          // 1 = black (P1, P4)
    bool black_is_zero = true;  // grey and PAM samples
    bool plain = false;         // ASCII raster
};

// Sample i of a raw raster, 1 or 2 bytes big-endian.
inline unsigned sample(const unsigned char* p, std::size_t i, int bytes) {
    // The index counts samples, not bytes. With two bytes, 0x01 0x2C gives 1 * 256 + 44 = 300.
    return bytes == 1 ? p[i] : (static_cast<unsigned>(p[2 * i]) << 8) | p[2 * i + 1];
}

// Reads the header line by line until ENDHDR, with the keys in any order; a repeated number key
// overwrites the earlier value.
bool pam_header(Cursor& c, Layout* l, std::string* tupltype, ScanFile* out) {
    // Presence is tracked apart from the values, because depth and maxval already start at 1 and a
    // missing line would go unnoticed.
    bool w = false, h = false, d = false, m = false;
    for (;;) {
        while (!c.end() && is_space(c.p[c.at])) ++c.at;
        if (c.end()) return scan_fail(out, ScanStatus::truncated, "the file ends inside the header");
        if (c.p[c.at] == '#') {
            while (!c.end() && c.p[c.at] != '\n') ++c.at;
            continue;
        }
        std::size_t start = c.at;
        while (!c.end() && !is_space(c.p[c.at])) ++c.at;
        const std::string key(reinterpret_cast<const char*>(c.p + start), c.at - start);
        if (key == "ENDHDR") {
            while (!c.end() && c.p[c.at] != '\n') ++c.at;
            if (c.end()) return scan_fail(out, ScanStatus::truncated, "the file ends inside the header");
            // Exactly one newline is taken, as the pixels start right behind it. Skipping more
            // white space would swallow samples whose value happens to be 10 or 32.
            ++c.at;
            break;
        }
        if (key == "TUPLTYPE") {
            while (!c.end() && (c.p[c.at] == ' ' || c.p[c.at] == '\t')) ++c.at;
            start = c.at;
            while (!c.end() && c.p[c.at] != '\n' && c.p[c.at] != '\r') ++c.at;
            if (!tupltype->empty()) *tupltype += ' ';
            *tupltype += std::string(reinterpret_cast<const char*>(c.p + start), c.at - start);
            continue;
        }
        long long v = 0;
        if (key == "WIDTH" || key == "HEIGHT" || key == "DEPTH" || key == "MAXVAL") {
            while (!c.end() && (c.p[c.at] == ' ' || c.p[c.at] == '\t')) ++c.at;
            // Whatever follows the digits is read as the next key, so "WIDTH 3x" fails as an
            // unknown header line 'x'.
            if (!number(c, &v, out)) return false;
            (key == "WIDTH" ? l->width : key == "HEIGHT" ? l->height : key == "DEPTH" ? l->depth : l->maxval) = v;
            (key == "WIDTH" ? w : key == "HEIGHT" ? h : key == "DEPTH" ? d : m) = true;
            continue;
        }
        // Cut to 20 characters, since in a damaged file the key can be a long run of bytes without
        // white space.
        return scan_fail(out, ScanStatus::damaged, "unknown PAM header line '" + key.substr(0, 20) + "'");
    }
    if (!w || !h || !d || !m)
        return scan_fail(out, ScanStatus::damaged, "the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL");
    return true;
}

}  // namespace

// Reads the header for its kind, checks the values common to all kinds, then runs one of four
// raster loops. Every failure returns with the status set and without an image, though the format
// name may already be filled in.
ScanFile decode_netpbm(const unsigned char* bytes, std::size_t size) {
    ScanFile out;
    Cursor c{bytes, size};
    if (size < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7') {
        scan_fail(&out, ScanStatus::not_image, "not an image file");
        return out;
    }
    const int kind = bytes[1] - '0';
    c.at = 2;
    static const char* const names[] = {"", "PBM", "PGM", "PPM", "PBM", "PGM", "PPM", "PAM"};
    out.format = names[kind];
    Layout l;
    std::string tupltype;
    if (kind == 7) {
        if (!pam_header(c, &l, &tupltype, &out)) return out;
        // Four is the size of the sample array s that the raster loops fill.
        if (l.depth < 1 || l.depth > 4) {
            scan_fail(&out, ScanStatus::unsupported, "PAM depth " + std::to_string(l.depth) + " is not supported");
            return out;
        }
        // BLACKANDWHITE and GRAYSCALE tuples: 0 is black, like every other PAM sample.
    } else {
        // The || stops at the first failure, so the status describes the number that was really
        // wrong.
        if (!number(c, &l.width, &out) || !number(c, &l.height, &out)) return out;
        if (kind == 1 || kind == 4) {
            l.bits = true;
        } else if (!number(c, &l.maxval, &out)) {
            return out;
        }
        l.depth = kind == 3 || kind == 6 ? 3 : 1;
        l.plain = kind <= 3;
        // One white-space character ends the header.
        if (c.end()) {
            scan_fail(&out, ScanStatus::truncated, "the file ends inside the header");
            return out;
        }
        // number() stops at any non-digit, so a header ending in "255x" gets this far and is
        // refused here.
        if (!is_space(c.p[c.at])) {
            scan_fail(&out, ScanStatus::damaged, "the header does not end after its numbers");
            return out;
        }
        // Only one character is skipped: in a raw file the next byte is already a pixel, even if
        // it looks like white space.
        ++c.at;
    }
    // The raw branch below divides by a row's sample count, which this check keeps above zero.
    if (l.width < 1 || l.height < 1) {
        scan_fail(&out, ScanStatus::damaged, "the image has no pixels");
        return out;
    }
    // 65535 is the most that two bytes per sample can hold.
    if (l.maxval < 1 || l.maxval > 65535) {
        scan_fail(&out, ScanStatus::damaged, "maximum value " + std::to_string(l.maxval) + " is out of range");
        return out;
    }
    // Must come before the allocation, as the header alone can ask for up to 1,000,000,000 columns
    // and rows.
    if (!scan_size_ok(l.width, l.height, &out)) return out;
    const int rows = static_cast<int>(l.height), cols = static_cast<int>(l.width);
    ImagePtr grey(try_newimage(rows, cols));
    if (!grey) {
        scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        return out;
    }
    const int depth = static_cast<int>(l.depth);
    const unsigned maxval = static_cast<unsigned>(l.maxval);
    const bool has_alpha = depth == 2 || depth == 4;
    auto store = [&](int r, int col, const unsigned* s) {
        grey->data[r][col] = scan_grey(s, depth, maxval, has_alpha);
    };
    unsigned s[4] = {};
    if (l.bits && l.plain) {
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < cols; ++col) {
                // Pixels are taken one character at a time, not with number(), because "0110" is
                // four pixels and not one value.
                skip_space_and_comments(c);
                if (c.end()) {
                    scan_fail(&out, ScanStatus::truncated, "truncated file");
                    return out;
                }
                const unsigned char ch = c.p[c.at++];
                if (ch != '0' && ch != '1') {
                    scan_fail(&out, ScanStatus::damaged, "a bit map pixel is neither 0 nor 1");
                    return out;
                }
                grey->data[r][col] = ch == '1' ? 0 : 255;
            }
    } else if (l.bits) {
        // Each row is padded to a whole byte: 10 columns take (10 + 7) / 8 = 2 bytes, the last 6
        // bits unused.
        const std::size_t row_bytes = (static_cast<std::size_t>(cols) + 7) / 8;
        // Checking the whole raster once here lets the loops below read without a test per byte.
        if (size - c.at < row_bytes * static_cast<std::size_t>(rows)) {
            scan_fail(&out, ScanStatus::truncated, "truncated file");
            return out;
        }
        for (int r = 0; r < rows; ++r) {
            const unsigned char* row = bytes + c.at + row_bytes * static_cast<std::size_t>(r);
            // The leftmost pixel is the highest bit. Column 10 is in byte 10 >> 3 = 1, shifted
            // right by 7 - 2 = 5.
            for (int col = 0; col < cols; ++col) grey->data[r][col] = (row[col >> 3] >> (7 - (col & 7)) & 1) ? 0 : 255;
        }
    } else if (l.plain) {
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < cols; ++col) {
                for (int k = 0; k < depth; ++k) {
                    long long v = 0;
                    if (!number(c, &v, &out)) {
                        // The text number() sets speaks of the header, which is wrong among the
                        // pixels. Its message for a damaged number is kept.
                        if (out.status == ScanStatus::truncated) out.error = "truncated file";
                        return out;
                    }
                    if (v > l.maxval) {
                        scan_fail(&out, ScanStatus::damaged, "a sample exceeds the maximum value");
                        return out;
                    }
                    s[k] = static_cast<unsigned>(v);
                }
                store(r, col, s);
            }
    } else {
        const int bytes_per = maxval > 255 ? 2 : 1;
        const std::size_t per_row = static_cast<std::size_t>(cols) * depth;
        // Dividing avoids a product that could overflow. For 2 columns of depth 3 at one byte, a
        // row has 6 samples, so 13 bytes give 13 / 1 / 6 = 2 rows; spare bytes at the end are
        // ignored.
        if ((size - c.at) / bytes_per / per_row < static_cast<std::size_t>(rows)) {
            scan_fail(&out, ScanStatus::truncated, "truncated file");
            return out;
        }
        const unsigned char* raster = bytes + c.at;
        for (int r = 0; r < rows; ++r) {
            // Counted in samples; sample() turns it into a byte offset.
            const std::size_t base = per_row * static_cast<std::size_t>(r);
            for (int col = 0; col < cols; ++col) {
                for (int k = 0; k < depth; ++k) {
                    s[k] = sample(raster, base + static_cast<std::size_t>(col) * depth + k, bytes_per);
                    // A raw sample can exceed the maximum whenever that isn't the largest value
                    // its bytes hold: with a maximum of 100, a byte may still be 200.
                    if (s[k] > maxval) {
                        scan_fail(&out, ScanStatus::damaged, "a sample exceeds the maximum value");
                        return out;
                    }
                }
                store(r, col, s);
            }
        }
    }
    // The image is handed over only after the last possible failure, so a partly filled one is
    // never returned; on the earlier returns ImagePtr disposes of it.
    out.grey = std::move(grey);
    out.status = ScanStatus::ok;
    return out;
}
