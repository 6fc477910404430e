// render_text.h - a line of text painted in a font face, for the tests of the
// kind model (kept apart from the image library's header, whose names clash
// with the window system's).
#ifndef ZELK_METHODS_TESTS_RENDER_TEXT_H
#define ZELK_METHODS_TESTS_RENDER_TEXT_H

#include <string>
#include <utility>
#include <vector>

struct TextPicture {
    int rows = 0, cols = 0;
    std::vector<unsigned char> grey;            // rows x cols, 0 black .. 255 white
    std::vector<std::pair<int, int>> columns;   // first and last column of each character's ink, -1 for none
};

// The text on one baseline in the font file, digits digit_height pixels tall,
// black on white with anti-aliasing.  Empty (rows 0) when the font can't be loaded.
TextPicture render_text(const std::string& font_file, const std::u32string& text, double digit_height);

#endif
