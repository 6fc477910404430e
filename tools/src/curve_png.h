// curve_png.h - error-reject curves as a picture.
#ifndef ZELK_TOOLS_CURVE_PNG_H
#define ZELK_TOOLS_CURVE_PNG_H

#include <string>
#include <vector>

#include "reject.h"

namespace zelk_tools {

struct NamedCurve {
    std::string name;
    std::vector<CurvePoint> points;
};

// Draws each curve (errors per 1,000 answers against the share of images
// answered) in its own colour with a legend, and saves the picture as a PNG
// file; false with a reason in error when it can't be written.
bool write_curve_png(const std::string& path, const std::vector<NamedCurve>& curves, const std::string& title,
                     std::string& error);

}  // namespace zelk_tools

#endif
