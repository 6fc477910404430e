// block_font.h - made-up pages for the layout's tests and benchmark: text in
// a face of 5 x 7 blocks drawn on a sheet, the sheet turned by any angle.
#ifndef ZELK_SCAN_BLOCK_FONT_H
#define ZELK_SCAN_BLOCK_FONT_H

#include <cmath>
#include <string>
#include <vector>

#include "image.h"

namespace block_font {

constexpr int kWidth = 5, kHeight = 7;

// The blocks of a character, kHeight rows of kWidth; null for a blank.
inline const char* const* glyph(char c) {
    static const char* const kDigits[10][kHeight] = {
        {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "},
        {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "},
        {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"},
        {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "},
        {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "},
        {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "},
        {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "},
        {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "},
        {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "},
        {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "},
    };
    static const char* const kDot[kHeight] = {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "};
    static const char* const kComma[kHeight] = {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "};
    static const char* const kHyphen[kHeight] = {"     ", "     ", "     ", "#### ", "     ", "     ", "     "};
    static const char* const kColon[kHeight] = {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "};
    static const char* const kSlash[kHeight] = {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "};
    static const char* const kLetters[][kHeight] = {
        {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"},  // A
        {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"},  // E
        {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"},  // L
        {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"},  // N
        {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "},  // T
        {"#   #", "#   #", "#   #", "#   #", " # # ", " # # ", "  #  "},  // V
    };
    if (c >= '0' && c <= '9') return kDigits[c - '0'];
    switch (c) {
        case '.': return kDot;
        case ',': return kComma;
        case '-': return kHyphen;
        case ':': return kColon;
        case '/': return kSlash;
        case 'A': return kLetters[0];
        case 'E': return kLetters[1];
        case 'L': return kLetters[2];
        case 'N': return kLetters[3];
        case 'T': return kLetters[4];
        case 'V': return kLetters[5];
        default: return nullptr;
    }
}

// An upright sheet, ink 0 and paper 1, rows of bytes.
struct Sheet {
    int rows, cols;
    std::vector<unsigned char> pixel;
    Sheet(int r, int c) : rows(r), cols(c), pixel(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), 1) {}
    unsigned char& at(int r, int c) {
        return pixel[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)];
    }
    unsigned char at(int r, int c) const {
        return pixel[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)];
    }

    // Text from (top, left), each block scale x scale pixels, a block
    // column between characters; returns the column after it.
    int text(int top, int left, const std::string& s, int scale) {
        for (const char ch : s) {
            if (const char* const* g = glyph(ch))
                for (int r = 0; r < kHeight; ++r)
                    for (int c = 0; c < kWidth; ++c)
                        if (g[r][c] == '#')
                            for (int y = 0; y < scale; ++y)
                                for (int x = 0; x < scale; ++x) {
                                    const int pr = top + r * scale + y, pc = left + c * scale + x;
                                    if (pr >= 0 && pr < rows && pc >= 0 && pc < cols) at(pr, pc) = 0;
                                }
            left += (kWidth + 1) * scale;
        }
        return left;
    }
};

// The sheet turned clockwise by degrees about its centre, on a page large
// enough to hold it.  A page pixel is ink when any of the four sheet pixels
// round the point it comes from is, as a print thresholded light would be,
// so that blocks meeting at a corner stay joined; right angles map pixels
// one to one.  The caller owns the result.
inline Image* turned(const Sheet& sheet, double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180;
    double c = std::cos(a), s = std::sin(a);
    if (std::abs(c) < 1e-12) c = 0;
    if (std::abs(s) < 1e-12) s = 0;
    const int rows = static_cast<int>(std::ceil(std::abs(s) * sheet.cols + std::abs(c) * sheet.rows - 1e-9));
    const int cols = static_cast<int>(std::ceil(std::abs(c) * sheet.cols + std::abs(s) * sheet.rows - 1e-9));
    Image* page = newimage(rows, cols);
    const double pr0 = (rows - 1) / 2.0, pc0 = (cols - 1) / 2.0, sr0 = (sheet.rows - 1) / 2.0,
                 sc0 = (sheet.cols - 1) / 2.0;
    auto ink = [&](int y, int x) {
        return x >= 0 && x < sheet.cols && y >= 0 && y < sheet.rows && sheet.at(y, x) == 0;
    };
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < cols; ++col) {
            const double x = col - pc0, y = r - pr0;
            // Undo a clockwise turn (rows grow downwards).
            const double sx = c * x + s * y + sc0, sy = -s * x + c * y + sr0;
            const int x0 = static_cast<int>(std::floor(sx + 1e-9)), y0 = static_cast<int>(std::floor(sy + 1e-9));
            const int x1 = static_cast<int>(std::ceil(sx - 1e-9)), y1 = static_cast<int>(std::ceil(sy - 1e-9));
            page->data[r][col] = ink(y0, x0) || ink(y0, x1) || ink(y1, x0) || ink(y1, x1) ? 0 : 1;
        }
    return page;
}

}  // namespace block_font

#endif
