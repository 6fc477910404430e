// kind_lines.h - labelled glyphs of made-up text lines, for the kind model:
// lines of words, labels, numbers with their separators, symbols, and drawn
// strokes, blots, specks and pieces of rules, printed in one font face or
// with handwritten digits among printed labels; damaged as scans are,
// binarized and cut into glyphs by the reader's own steps, and each glyph
// labelled by the characters whose ink it holds.
#ifndef ZELK_TOOLS_KIND_LINES_H
#define ZELK_TOOLS_KIND_LINES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "glyph_kinds.h"

namespace zelk_tools {

struct KindSample {
    std::vector<float> features;
    int kind = 0;             // GlyphKind
    char32_t character = 0;   // the printed character of most of its ink, 0 for drawn or handwritten ones
    bool handwritten = false; // a handwritten digit or a drawn separator
    float cap_height = 0;     // of its line, in pixels
};

struct KindLineOptions {
    int lines = 6;              // lines a face
    double hand_share = 0.3;    // lines with handwritten digits
    int min_height = 12, max_height = 150;  // digit height in pixels
    std::uint64_t seed = 1;
    std::string pictures;       // when set: the first line of each face saved there as PNG
    // How a line's glyphs are cut from its map (default glyphs_and_marks).
    std::function<std::vector<Glyph>(const GlyphMap&)> cut;
};

// The handwritten digits one may draw from: paths and labels.
struct HandDigits {
    std::vector<std::string> paths;
    std::vector<int> digits;
};

// Renders opts.lines lines in the face (a font file) and returns the
// labelled glyphs found in them, in a fixed order; the same on every run.
// Safe to call from several threads.  false when the face can't be loaded.
bool kind_samples_of_face(const std::string& face, const HandDigits& hand, const KindLineOptions& opts,
                          std::vector<KindSample>* out);

}  // namespace zelk_tools

#endif
