// recognizers.h - the three methods (and their combination) as glyph
// recognizers with a confidence and a runner-up, for reading scans.
#ifndef ZELK_READER_RECOGNIZERS_H
#define ZELK_READER_RECOGNIZERS_H

#include <string>

#include "answer.h"
#include "combine.h"
#include "deficiency.h"
#include "glyph_kinds.h"
#include "scan.h"
#include "templates.h"

enum class ReadMethod { templates, deficiencies, profiles, combined };

// "templates", "deficiencies", "profiles", "combined"; false for other names.
bool read_method_named(const std::string& name, ReadMethod* method);

// The models a method needs, loaded once and only read afterwards, so one
// Models serves every thread.
struct Models {
    ReadMethod method = ReadMethod::templates;
    TemplateModel templates;
    DeficiencyModel deficiencies;
    CombinationWeights combination;
    KindModel kinds;        // what each glyph of a text line is: digit, separator or neither
    bool profiles = false;  // the profile database is in the program-wide arrays
};

// Loads what `method` needs: model files (and for the combination its
// weights) from folder, the profile database from db (empty: the one the
// program-wide arrays hold already).  False with a one-line reason in *error.
bool load_models(ReadMethod method, const std::string& folder, const std::string& db, Models* models,
                 std::string* error);

// The answer of one method, or of the three combined, for a cropped glyph.
// *fit (may be null) receives how near the glyph lies to its nearest
// template, 0..1, when the templates take part (1 otherwise).
MethodAnswer method_answer(const Models& models, ReadMethod method, Image* glyph, float* fit = nullptr);

// The decision of models.method with its confidence, fit and runner-up.
DigitGuess recognize_glyph(const Models& models, Image* glyph);

#endif
