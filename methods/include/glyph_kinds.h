// glyph_kinds.h - what kind of glyph a piece of a text line is: a digit, one
// of the separators of numbers, or not a digit at all.
//
//   line_geometry    the boxes of a line's glyphs -> its baseline and heights
//   load_kind_model  the learned model, read whole and checked
//   classify_kind    a cropped glyph and its place in the line -> the kind
//
// Which digit a glyph is stays the template method's answer; this model only
// tells digits from the separators . , / - : and from everything else
// (letters, the look-alikes O o l I S B Z among them, symbols, strokes,
// blots, specks, pieces of rules).  Separators differ from letters and
// digits mostly by their size and place in the line (a dot and an o, a comma
// and an apostrophe), so the features are the glyph's shape and its
// geometry relative to the line; a small network of one hidden layer maps
// them to the probabilities of the seven kinds.
#ifndef ZELK_GLYPH_KINDS_H
#define ZELK_GLYPH_KINDS_H

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image.h"
#include "scan.h"  // GlyphBox

// The model file in the installation folder.
inline constexpr const char* KIND_MODEL = "kinds.dat";

// Where a line's glyphs sit, in the rows of the image the boxes come from.
// Estimated by medians over the glyphs of some height, so that a line of
// letters, digits and punctuation together gives the same lines as one of
// digits alone; a line too poor to tell (no glyph) has cap_height 0.
struct LineGeometry {
    float baseline = 0;    // row of the bottom of glyphs that sit on the line
    float cap_height = 0;  // height of capitals and digits above the baseline
    float x_height = 0;    // height of small letters; an estimate when the line has none
    bool x_seen = false;   // x_height was measured on small letters
    float width = 0;       // median width of the tall glyphs
    int glyphs = 0;        // boxes it was measured on
};

// The geometry of the line of the boxes (one box a glyph, any order).
LineGeometry line_geometry(const std::vector<GlyphBox>& boxes);

// The glyphs of the map and, as glyphs of their own, the pieces that
// find_glyphs left out as specks or rules (the dots and commas of numbers
// among them), pieces one above the other joined (a colon's two dots); a
// piece right above or below a glyph joins it (the dot of an i, of a ;).
// Ordered by their left column.
std::vector<Glyph> glyphs_and_marks(const GlyphMap& map);

enum class GlyphKind { digit, dot, comma, slash, hyphen, colon, other };
inline constexpr int GLYPH_KINDS = 7;

// "digit", "dot", ... "other".
const char* glyph_kind_name(GlyphKind kind);

struct KindGuess {
    GlyphKind kind = GlyphKind::other;  // the kind of highest probability
    float p[GLYPH_KINDS] = {};          // by GlyphKind, summing to 1
};

// The learned network: features standardized by mean and scale, a hidden
// layer of rectified units, a linear layer to the kinds and a softmax at a
// temperature fitted on glyphs the network never learned from.  Arrays are
// views of storage (the file's bytes, or vectors the trainer owns).
struct KindModel {
    int dims = 0, hidden = 0;
    float temperature = 1;
    std::span<const float> mean, scale;  // dims each
    std::span<const float> w1, b1;       // dims x hidden (a feature's weights together), hidden
    std::span<const float> w2, b2;       // GLYPH_KINDS x hidden, GLYPH_KINDS
    std::shared_ptr<const void> storage;
};

// Number of features classify_kind measures.
int kind_feature_dims();

// The features of a cropped glyph (glyph pixels 0, all others non-zero)
// whose ink box in the line's image is box.  false for an empty glyph.
bool kind_features(Image* cropped_glyph, const GlyphBox& box, const LineGeometry& line, std::vector<float>* features);

// Loads a model file (read whole; magic, sizes, checksum and every value
// checked); false with a one-line reason in *error.
bool load_kind_model(const char* path, KindModel* model, std::string* error);

// Writes a model file by a new file and a rename; false when the model's
// sizes don't agree or the file can't be written.
bool save_kind_model(const char* path, const KindModel& model);

// The kind of the glyph.  An empty glyph is "other" with certainty.
KindGuess classify_kind(const KindModel& model, Image* cropped_glyph, const GlyphBox& box, const LineGeometry& line);

// The same from features already measured (kind_feature_dims() values).
KindGuess classify_kind_features(const KindModel& model, std::span<const float> features);

#endif
