// synthetic.h - seven-segment digits of many sizes and slants as P1 files:
// a labelled set that the tests can make without any data.
#ifndef ZELK_TOOLS_TESTS_SYNTHETIC_H
#define ZELK_TOOLS_TESTS_SYNTHETIC_H

#include <filesystem>
#include <string>
#include <vector>

// P1 text of digit d drawn with seven segments, `height` rows tall, strokes
// `stroke` pixels thick, slanted by `slant` columns over the height.
inline std::string segment_digit(int d, int height, int stroke, int slant) {
    static const char* masks[10] = {"abcdef", "bc",     "abged", "abgcd",   "fgbc",
                                    "afgcd",  "afgedc", "abc",   "abcdefg", "abcdfg"};
    const int width = height / 2 + stroke;
    const int margin = 3;
    const int rows = height + 2 * margin, cols = width + slant + 2 * margin;
    std::vector<std::string> ink(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), '0'));
    auto fill = [&](int r0, int r1, int c0, int c1) {
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                const int shift = slant * (height - r) / height;
                const int cc = c + shift + margin;
                if (r + margin >= 0 && r + margin < rows && cc >= 0 && cc < cols)
                    ink[static_cast<std::size_t>(r + margin)][static_cast<std::size_t>(cc)] = '1';
            }
    };
    const int mid = height / 2;
    for (const char* s = masks[d]; *s != '\0'; ++s) {
        switch (*s) {
            case 'a': fill(0, stroke, 0, width); break;
            case 'b': fill(0, mid + stroke, width - stroke, width); break;
            case 'c': fill(mid, height, width - stroke, width); break;
            case 'd': fill(height - stroke, height, 0, width); break;
            case 'e': fill(mid, height, 0, stroke); break;
            case 'f': fill(0, mid + stroke, 0, stroke); break;
            case 'g': fill(mid, mid + stroke, 0, width); break;
        }
    }
    std::string out = "P1\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n";
    for (const auto& row : ink) {
        for (const char c : row) {
            out += c;
            out += ' ';
        }
        out += '\n';
    }
    return out;
}

// Writes digit folders 0 to 9 under dir, `per_digit` images each with sizes
// and slants that vary; returns the paths written.
inline std::vector<std::filesystem::path> write_segment_set(const std::filesystem::path& dir, int per_digit) {
    std::vector<std::filesystem::path> paths;
    for (int d = 0; d < 10; ++d) {
        std::filesystem::create_directories(dir / std::to_string(d));
        for (int k = 0; k < per_digit; ++k) {
            const int height = 30 + (k * 7) % 40, stroke = 2 + k % 4, slant = (k * 3) % 9;
            char name[32];
            std::snprintf(name, sizeof name, "%02d.pbm", k);
            const auto p = dir / std::to_string(d) / name;
            FILE* f = std::fopen(p.c_str(), "w");
            const std::string text = segment_digit(d, height, stroke, slant);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
            paths.push_back(p);
        }
    }
    return paths;
}

#endif
