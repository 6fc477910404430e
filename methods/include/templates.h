// templates.h - recognition by vector templates.
//
// The cropped glyph (glyph pixels 0, all others 255) is normalized to a fixed
// grid independent of its size, keeping its aspect, and turned into a
// feature vector; the digit is the vote of the nearest training vectors (the
// templates), learned by the trainer into the file TEMPLATE_MODEL.
#ifndef ZELK_TEMPLATES_H
#define ZELK_TEMPLATES_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "answer.h"
#include "appfolder.h"  // TEMPLATE_MODEL, the model file in the installation folder
#include "image.h"

// Number of nearest templates a report lists.
constexpr int TEMPLATE_REPORTED = 5;

struct TemplateMatch {
    int digit;
    int index;        // template number in the model
    float distance;
};

struct TemplateResult {
    int digit = -1;                        // decided digit, -1 when none
    std::vector<TemplateMatch> nearest;    // nearest first, TEMPLATE_REPORTED at most
    float votes[10] = {};                  // weighted vote of each digit
};

// Templates: one quantized feature vector per training glyph.  The arrays
// are read-only views of storage: the mapped model file, or the arrays given
// to make_template_model.  Copies share that storage.
struct TemplateModel {
    int dims = 0;
    int k = 0;                                  // templates that vote
    std::span<const std::uint8_t> vectors;      // count x dims
    std::span<const unsigned char> digits;
    std::shared_ptr<const void> storage;
    int count() const { return dims == 0 ? 0 : static_cast<int>(digits.size()); }
};

// A model built in memory (by the trainer), owning its arrays.
TemplateModel make_template_model(int dims, int k, std::vector<std::uint8_t> vectors,
                                  std::vector<unsigned char> digits);

// Feature vector of the cropped glyph, dims values 0..255.  Returns false when
// the glyph can't be measured (empty image).
bool template_features(Image* glyph, std::vector<std::uint8_t>* features);

// Loads a model file by mapping it (no parsing, no copy); false with a
// one-line reason in *error.
bool load_template_model(const char* path, TemplateModel* model, std::string* error);

// Writes a model file; false when it can't be written.
bool save_template_model(const char* path, const TemplateModel& model);

// Classifies the cropped glyph; fills *result and returns the digit, -1 when
// undecided.
int classify_templates(const TemplateModel& model, Image* glyph, TemplateResult* result);

// The answer of a classification: digit, confidence and runner-up by the
// share of the vote.
MethodAnswer template_answer(const TemplateResult& result);

// The readable report: the nearest templates with their distances and the
// vote.  The result line is the caller's.
void print_template_report(std::FILE* out, const TemplateResult& result);

#endif
