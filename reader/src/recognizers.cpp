// recognizers.cpp - the answers of the methods for reading scans.
//
// Each method answers with per-digit scores (answer.h); the combined answer
// is combine_answers of the three with the weights of the installation
// folder's combination file.  The fit, which the
// reader weighs when it chooses where to cut touching digits, falls off with
// the distance to the nearest template: half a digit or two digits together
// can still win a clear vote, but they lie far from every template.
#include "recognizers.h"

#include <cmath>
#include <cstdio>

#include "database.h"
#include "image.h"

namespace {

// Distance to the nearest template at which the fit has fallen to 1/e.
constexpr float kFitDistance = 100.0f;

}  // namespace

bool read_method_named(const std::string& name, ReadMethod* method) {
    static const std::pair<const char*, ReadMethod> names[] = {{"templates", ReadMethod::templates},
                                                               {"deficiencies", ReadMethod::deficiencies},
                                                               {"profiles", ReadMethod::profiles},
                                                               {"combined", ReadMethod::combined}};
    for (const auto& [n, m] : names)
        if (name == n) {
            *method = m;
            return true;
        }
    return false;
}

bool load_models(ReadMethod method, const std::string& folder, const std::string& db, Models* models,
                 std::string* error) {
    models->method = method;
    if (!load_kind_model((folder + "/" + KIND_MODEL).c_str(), &models->kinds, error)) return false;
    const bool all = method == ReadMethod::combined;
    if ((all || method == ReadMethod::templates) &&
        !load_template_model((folder + "/" + TEMPLATE_MODEL).c_str(), &models->templates, error))
        return false;
    // The cut search asks for many candidate glyphs: the machine's votes
    // alone, without the second look at the digits it is unsure of.
    models->templates.rerank.per_digit = 0;
    if ((all || method == ReadMethod::deficiencies) &&
        !load_deficiency_model((folder + "/" + DEFICIENCY_MODEL).c_str(), &models->deficiencies, error))
        return false;
    if (all && !load_combination((folder + "/" + COMBINATION_FILE).c_str(), &models->combination, error)) return false;
    if ((all || method == ReadMethod::profiles) && !db.empty()) {
        // Opened without waiting: a FIFO is refused, not waited on.
        std::FILE* f = fopen_regular(db.c_str());
        if (f == nullptr) {
            *error = "can't open the profile database '" + db + "' (no regular file, or unreadable)";
            return false;
        }
        load_database(f);
        std::fclose(f);
        if (DBSIZE == 0) {
            *error = "the profile database '" + db + "' holds no entry";
            return false;
        }
    }
    models->profiles = all || method == ReadMethod::profiles;
    return true;
}

MethodAnswer method_answer(const Models& models, ReadMethod method, Image* glyph, float* fit) {
    switch (method) {
        case ReadMethod::templates: {
            TemplateResult r;
            classify_templates(models.templates, glyph, &r);
            if (fit != nullptr) *fit = r.nearest.empty() ? 0.0f : std::exp(-r.nearest[0].distance / kFitDistance);
            return template_answer(r);
        }
        case ReadMethod::deficiencies: {
            DeficiencyReport r;
            classify_deficiencies(models.deficiencies, glyph, &r);
            return deficiency_answer(r);
        }
        case ReadMethod::profiles: return profile_answer(glyph);
        case ReadMethod::combined: {
            MethodAnswers parts;
            parts.answer[TEMPLATES] = method_answer(models, ReadMethod::templates, glyph, fit);
            parts.answer[DEFICIENCIES] = method_answer(models, ReadMethod::deficiencies, glyph, nullptr);
            parts.answer[PROFILES] = method_answer(models, ReadMethod::profiles, glyph, nullptr);
            return combine_answers(models.combination, parts);
        }
    }
    return {};
}

DigitGuess recognize_glyph(const Models& models, Image* glyph) {
    DigitGuess g;
    const MethodAnswer a = method_answer(models, models.method, glyph, &g.fit);
    g.digit = a.digit;
    g.confidence = a.confidence;
    g.runner_up = a.runner_up;
    if (a.runner_up >= 0) g.runner_up_score = a.scores[a.runner_up];
    return g;
}
