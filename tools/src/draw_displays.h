// draw_displays.h - zelk-render-digits displays: seven-segment and
// dot-matrix digits drawn from their segments and dots.
#ifndef ZELK_TOOLS_DRAW_DISPLAYS_H
#define ZELK_TOOLS_DRAW_DISPLAYS_H

#include "bitmap.h"

namespace zelk_tools {

// The display digit `digit` of a style in one variant, as a bit map with a
// margin of paper; the same bytes for the same arguments.  Styles below
// kSegmentStyles are seven-segment ones, the rest dot matrices.
constexpr int kSegmentStyles = 8;
constexpr int kDotStyles = 4;
Bitmap draw_display_digit(int style, int digit, int variant, int variants, int min_height, int max_height,
                          std::uint64_t seed);

// The name of a style in file names: seg0..seg7, dot0..dot3.
const char* display_style_name(int style);

// zelk-render-digits displays [options] --out DIR; argv[0] is "displays".
int draw_displays_main(int argc, char** argv);

}  // namespace zelk_tools

#endif
