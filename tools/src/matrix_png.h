// matrix_png.h - the confusion matrix as a picture.
#ifndef ZELK_TOOLS_MATRIX_PNG_H
#define ZELK_TOOLS_MATRIX_PNG_H

#include <array>
#include <string>

namespace zelk_tools {

// counts[t][a]: images of true digit t answered a (a = 10 for -1).
using Confusion = std::array<std::array<long, 11>, 10>;

// Draws the matrix (cells shaded by their share of the row, counts written
// in them) and saves it as a PNG file; false with a reason in error when it
// can't be written.  Needs no display.
bool write_confusion_png(const std::string& path, const Confusion& counts, const std::string& title,
                         std::string& error);

}  // namespace zelk_tools

#endif
