// recognizers.cpp - scores of the ten digits from each method.
//
// templates: the weighted votes of the nearest templates, as shares.
// deficiencies: the digits of the nearest training glyphs, as shares.
// profiles: the nearest database entry of each digit; a digit whose entry
// differs in d more flags than the nearest one scores exp(-d / 2), so the
// decision is the nearest entry's, as zelk's, and the scores say how close
// the others came.
// combined: the three shares added with weights (templates, the strongest
// method, counts most), as shares again.
#include "recognizers.h"

#include <cmath>
#include <cstdio>

#include "database.h"
#include "profile.h"

namespace {

// Distance to the nearest template at which the fit has fallen to 1/e.
constexpr float kFitDistance = 800.0f;
constexpr float kCombinedWeight[3] = {0.6f, 0.25f, 0.15f};   // templates, deficiencies, profiles

void normalize(float s[10]) {
    float sum = 0;
    for (int d = 0; d < 10; ++d) sum += s[d];
    if (sum <= 0) return;
    for (int d = 0; d < 10; ++d) s[d] /= sum;
}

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
    const bool all = method == ReadMethod::combined;
    if ((all || method == ReadMethod::templates) &&
        !load_template_model((folder + "/" + TEMPLATE_MODEL).c_str(), &models->templates, error))
        return false;
    if ((all || method == ReadMethod::deficiencies) &&
        !load_deficiency_model((folder + "/" + DEFICIENCY_MODEL).c_str(), &models->deficiencies, error))
        return false;
    if (all || method == ReadMethod::profiles) {
        std::FILE* f = std::fopen(db.c_str(), "r");
        if (f == nullptr) {
            *error = "can't open the profile database '" + db + "'";
            return false;
        }
        load_database(f);
        std::fclose(f);
        if (DBSIZE == 0) {
            *error = "the profile database '" + db + "' holds no entry";
            return false;
        }
        models->profiles = true;
    }
    return true;
}

void digit_scores(const Models& models, ReadMethod method, Image* glyph, float scores[10], float* fit) {
    for (int d = 0; d < 10; ++d) scores[d] = 0;
    switch (method) {
    case ReadMethod::templates: {
        TemplateResult r;
        classify_templates(models.templates, glyph, &r);
        for (int d = 0; d < 10; ++d) scores[d] = r.votes[d];
        if (fit != nullptr && !r.nearest.empty()) *fit = std::exp(-r.nearest[0].distance / kFitDistance);

        break;
    }
    case ReadMethod::deficiencies: {
        DeficiencyReport r;
        classify_deficiencies(models.deficiencies, glyph, &r);
        for (int d : r.neighbours) scores[d] += 1;
        break;
    }
    case ReadMethod::profiles: {
        int code[PROFILE_FLAGS];
        if (profile_code(glyph, code) != 0) return;
        int nearest[10];
        for (int& n : nearest) n = PROFILE_FLAGS + 1;
        for (int i = 0; i < DBSIZE; ++i) {
            const int d = bdiff(code, database[i]);
            if (d < nearest[dbv[i]]) nearest[dbv[i]] = d;
        }
        int best = PROFILE_FLAGS + 1;
        for (int n : nearest) best = std::min(best, n);
        for (int d = 0; d < 10; ++d)
            if (nearest[d] <= PROFILE_FLAGS) scores[d] = std::exp(-(nearest[d] - best) / 2.0f);
        break;
    }
    case ReadMethod::combined: {
        const ReadMethod parts[3] = {ReadMethod::templates, ReadMethod::deficiencies, ReadMethod::profiles};
        for (int k = 0; k < 3; ++k) {
            float s[10];
            digit_scores(models, parts[k], glyph, s, k == 0 ? fit : nullptr);
            for (int d = 0; d < 10; ++d) scores[d] += kCombinedWeight[k] * s[d];
        }
        break;
    }
    }
    normalize(scores);
}

DigitGuess recognize_glyph(const Models& models, Image* glyph) {
    float s[10];
    DigitGuess g;
    digit_scores(models, models.method, glyph, s, &g.fit);
    for (int d = 0; d < 10; ++d) {
        if (s[d] <= 0) continue;
        if (g.digit < 0 || s[d] > s[g.digit]) {
            g.runner_up = g.digit;
            g.digit = d;
        } else if (g.runner_up < 0 || s[d] > s[g.runner_up]) {
            g.runner_up = d;
        }
    }
    if (g.digit >= 0) g.confidence = s[g.digit];
    if (g.runner_up >= 0) g.runner_up_score = s[g.runner_up];
    return g;
}
