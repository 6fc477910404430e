// templates.h - recognition by vector templates.
//
// The cropped glyph (glyph pixels 0, all others 255) is sheared upright,
// normalized to a fixed grid independent of its size, keeping its aspect,
// and turned into a vector of gradient orientations and ink; the templates
// are training vectors, each weighted in the learned pairwise decisions of a
// kernel machine (kernel.h), learned by the trainer into the file
// TEMPLATE_MODEL.  When the machine is unsure between its best digits, they
// are looked at again: the glyph's shape is compared with the shapes of the
// nearest templates of each by a distance that forgives small local
// displacements, and the votes of those digits are shared anew by it.  The
// report lists the nearest templates.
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
#include "kernel.h"

// Number of nearest templates a report lists.
constexpr int TEMPLATE_REPORTED = 5;

struct TemplateMatch {
    int digit;
    int index;  // template number in the model
    float distance;
};

struct TemplateResult {
    int digit = -1;                      // decided digit, -1 when none
    std::vector<TemplateMatch> nearest;  // nearest first, TEMPLATE_REPORTED at most
    float votes[10] = {};                // each digit's share of the pairwise decisions, summing to 1
    bool looked_again = false;           // the votes of the best digits were shared anew by their shapes
};

// Bytes of a template's shape: 16 x 16 values 0..15, two a byte.
inline constexpr int TEMPLATE_SHAPE_BYTES = 128;

// The second look at the digits the machine is unsure of.
struct TemplateRerank {
    int window = 0;     // cells a pixel of the glyph may move to find its match, either way (0 to 3)
    int per_digit = 0;  // templates of each digit compared, the nearest by features; 0: no second look
    int shortlist = 2;  // digits of the highest votes looked at again (2 to 10)
    float trigger = 1;  // looked at when the runner-up's vote is at least this share of the winner's (0 to 1)
    float weight = 0;   // the votes of those digits multiplied by (least distance / own distance)^weight
    std::span<const std::uint8_t> shapes;  // count x TEMPLATE_SHAPE_BYTES, in the machine's order
};

// The templates and their decision.  The arrays are read-only views of
// storage: the model file's bytes, or a machine the trainer learned.
// Copies share that storage.
struct TemplateModel {
    KernelMachine machine;
    std::shared_ptr<const void> storage;
    TemplateRerank rerank{};
    int count() const { return machine.count(); }
};

// Number of bytes of a template vector.
int template_dims();

// Feature vector of the cropped glyph, template_dims() values 0..15.
// Returns false when the glyph can't be measured (empty image).
bool template_features(Image* glyph, std::vector<std::uint8_t>* features);

// Loads a model file (read whole, checksum and every number checked); false
// with a one-line reason in *error.
bool load_template_model(const char* path, TemplateModel* model, std::string* error);

// Writes a model file by a new file and a rename; false when it can't be
// written, the machine's values aren't 4 bits or the second look doesn't fit
// the machine.
bool save_template_model(const char* path, const KernelMachine& machine, const TemplateRerank& rerank);

// The shape of a cropped glyph as a template keeps it, TEMPLATE_SHAPE_BYTES
// bytes; false for an empty glyph.
bool template_shape(Image* glyph, std::vector<std::uint8_t>* shape);

// Classifies the cropped glyph; fills *result and returns the digit, -1 when
// undecided.
int classify_templates(const TemplateModel& model, Image* glyph, TemplateResult* result);

// The answer of a classification: digit, confidence and runner-up by the
// shares of the decisions.
MethodAnswer template_answer(const TemplateResult& result);

// The readable report: the nearest templates with their distances and the
// vote.  The result line is the caller's.
void print_template_report(std::FILE* out, const TemplateResult& result);

#endif
