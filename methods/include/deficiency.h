// deficiency.h - recognition by convex deficiencies.
//
// The convex hull of a cropped glyph (glyph pixels 0, all others 255) covers
// the glyph and the parts of the plane the glyph leaves open: its convex
// deficiencies.  A deficiency is a lake when the glyph encloses it (a hole, as
// hole_metrics finds them) and a bay when it opens to the outside of the
// glyph.  A bay opens to the side of the hull where it meets the outside.
// The digit is decided by a kernel machine over deficiency features: zones
// of lakes and bays, the largest lakes and the largest bay towards each side
// with their places, depths and mouths, and the hull's fill, learned by the
// trainer into the file DEFICIENCY_MODEL.
#ifndef ZELK_DEFICIENCY_H
#define ZELK_DEFICIENCY_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "answer.h"
#include "appfolder.h"  // DEFICIENCY_MODEL, the model file in the installation folder
#include "image.h"
#include "kernel.h"

enum class DeficiencyKind { lake, bay };

// Side of the hull a bay opens to.  Lakes have none.
enum class Side { none, top, right, bottom, left };

// Name of a side as the report writes it ("top", "right", ...).
const char* side_name(Side side);

struct Deficiency {
    DeficiencyKind kind;
    Side opens_to;   // Side::none for a lake
    int area;        // pixels
    float row, col;  // centre of mass, 0..1 over the glyph's box
};

struct DeficiencyReport {
    int rows = 0, cols = 0;  // size of the cropped glyph
    int glyph_area = 0;      // glyph pixels
    int hull_area = 0;       // pixels of the hull, glyph included
    int holes = 0;           // hole_metrics' count and area sum
    float hole_area = 0.0f;
    std::vector<Deficiency> lakes;  // in raster order of their first pixel
    std::vector<Deficiency> bays;   // largest first
    std::vector<float> features;    // what the decision compares
    int digit = -1;                 // decided digit, -1 when none
    std::vector<int> neighbours;    // digits of the nearest training glyphs
    float votes[10] = {};           // each digit's share of the pairwise decisions, summing to 1
};

// The learned decision: the standardization of the features and a kernel
// machine (kernel.h) over the standardized features as bytes.  The arrays
// are read-only views of storage: the model file's bytes, or what the
// trainer learned.  Copies share that storage.
struct DeficiencyModel {
    std::span<const float> mean, scale;  // standardization of each feature
    KernelMachine machine;
    std::shared_ptr<const void> storage;
    int dims() const { return machine.dims; }
};

// Number of deficiency features.
int deficiency_dims();

// Steps per standard deviation of the stored features.
inline constexpr int DEFICIENCY_STEPS = 16;

// A standardized feature as stored: in steps, 128 for the mean, within 0..255.
std::uint8_t quantize_deficiency(float standardized);

// Number of nearest training glyphs a report lists.
inline constexpr int DEFICIENCY_REPORTED = 4;

// The stored form of a feature vector under the standardization.
std::vector<std::uint8_t> standardized_deficiencies(std::span<const float> features, std::span<const float> mean,
                                                    std::span<const float> scale);

// Measures the deficiencies of the cropped glyph and their feature vector
// (report->features); digit and neighbours are left as they were.
// Returns false when the glyph can't be measured (empty image).
bool measure_deficiencies(Image* glyph, DeficiencyReport* report);

// Loads a model file (read whole, checksum and every number checked); false
// with a one-line reason in *error.
bool load_deficiency_model(const char* path, DeficiencyModel* model, std::string* error);

// Writes a model file by a new file and a rename; false when it can't be written.
bool save_deficiency_model(const char* path, std::span<const float> mean, std::span<const float> scale,
                           const KernelMachine& machine);

// Measures and classifies the cropped glyph; fills *report and returns the
// digit, -1 when undecided.
int classify_deficiencies(const DeficiencyModel& model, Image* glyph, DeficiencyReport* report);

// The answer of a classification: digit, confidence and runner-up by the
// share of the vote.
MethodAnswer deficiency_answer(const DeficiencyReport& report);

// The readable report: sizes, lakes, bays and the neighbours' vote.  The
// result line is the caller's.
void print_deficiency_report(std::FILE* out, const DeficiencyReport& report);

#endif
