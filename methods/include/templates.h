// templates.h - recognition by vector templates.
//
// The cropped glyph (glyph pixels 0, all others 255) is sheared upright,
// normalized to a fixed grid independent of its size, keeping its aspect,
// and turned into a vector of gradient orientations and ink; the templates
// are training vectors, each weighted in the learned pairwise decisions of a
// kernel machine (kernel.h), learned by the trainer into the file
// TEMPLATE_MODEL.  The report lists the nearest templates.
#ifndef ZELK_TEMPLATES_H
#define ZELK_TEMPLATES_H

#include <cstdint>
#include <cstdio>
#include <memory>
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
};

// The templates and their decision.  The arrays are read-only views of
// storage: the model file's bytes, or a machine the trainer learned.
// Copies share that storage.
struct TemplateModel {
    KernelMachine machine;
    std::shared_ptr<const void> storage;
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
// written or the machine's values aren't 4 bits.
bool save_template_model(const char* path, const KernelMachine& machine);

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
