// methods_test.cpp - the deficiency and template methods as a library: the
// deficiencies of small shapes, the size independence of the template
// features, the model files, and the shipped models on real digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "answer.h"
#include "database.h"
#include "dataset.h"
#include "deficiency.h"
#include "feature_code.h"
#include "glyph_file.h"
#include "image.h"
#include "templates.h"
#include "test_support.h"

using testing_support::image_from;
using testing_support::TempDir;

namespace fs = std::filesystem;

namespace {

// Cropped glyphs: '#' glyph (0), 'x' everything else (255).
const std::vector<std::string> kRing = {"xx###xx", "x#xxx#x", "#xxxxx#", "#xxxxx#", "#xxxxx#", "x#xxx#x", "xx###xx"};
const std::vector<std::string> kC = {"#####", "#xxxx", "#xxxx", "#xxxx", "#####"};
const std::vector<std::string> kU = {"#xxx#", "#xxx#", "#xxx#", "#####"};
const std::vector<std::string> kEight = {"#####", "#xxx#", "#####", "#xxx#", "#####"};
const std::vector<std::string> kBar = {"###"};
const std::vector<std::string> kSeven = {"######", "xxxxx#", "xxxx#x", "xxx#xx", "xx#xxx", "x#xxxx"};

std::vector<std::string> scaled(const std::vector<std::string>& rows, int f) {
    std::vector<std::string> out;
    for (const std::string& r : rows) {
        std::string s;
        for (char c : r) s += std::string(static_cast<std::size_t>(f), c);
        for (int i = 0; i < f; ++i) out.push_back(s);
    }
    return out;
}

double distance(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(d);
}

const fs::path kMnist = testing_support::training_digits();

// The first `per_digit` validation files of every digit, split as the trainer splits.
std::vector<std::pair<int, std::string>> validation_files(int per_digit) {
    std::vector<zelk_tools::Sample> samples;
    std::string error;
    if (!zelk_tools::read_labelled(kMnist.string(), samples, error)) ADD_FAILURE() << error;
    zelk_tools::mark_validation(samples);
    std::sort(samples.begin(), samples.end(), [](const zelk_tools::Sample& a, const zelk_tools::Sample& b) {
        return std::pair(a.digit, a.index) < std::pair(b.digit, b.index);
    });
    std::vector<std::pair<int, std::string>> out;
    std::vector<int> taken(10, 0);
    for (const zelk_tools::Sample& s : samples)
        if (s.validation && s.digit >= 0 && taken[static_cast<std::size_t>(s.digit)]++ < per_digit)
            out.push_back({s.digit, s.path});
    return out;
}

}  // namespace

TEST(Deficiencies, LakesAndBaysOfSmallShapes) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int lakes;
        int bays;
        Side largest_bay_opens_to;
        int largest_bay_area;
    };
    const Case cases[] = {
        {"ring", kRing, 1, 0, Side::none, 0},
        {"C", kC, 0, 1, Side::right, 12},
        {"U", kU, 0, 1, Side::top, 9},
        {"eight", kEight, 2, 0, Side::none, 0},
        {"bar", kBar, 0, 0, Side::none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePtr glyph(image_from(c.rows));
        DeficiencyReport r;
        ASSERT_TRUE(measure_deficiencies(glyph.get(), &r));
        EXPECT_EQ(static_cast<int>(r.lakes.size()), c.lakes);
        EXPECT_EQ(r.holes, c.lakes);  // as hole_metrics counts them
        EXPECT_EQ(static_cast<int>(r.bays.size()), c.bays);
        if (c.bays > 0) {
            EXPECT_EQ(r.bays[0].opens_to, c.largest_bay_opens_to);
            EXPECT_EQ(r.bays[0].area, c.largest_bay_area);
        }
        // Glyph, lakes and bays make up the hull.
        int deficient = 0;
        for (const Deficiency& d : r.lakes) deficient += d.area;
        for (const Deficiency& d : r.bays) deficient += d.area;
        EXPECT_EQ(r.glyph_area + deficient, r.hull_area);
        EXPECT_FLOAT_EQ(r.hole_area, static_cast<float>(std::accumulate(
                                         r.lakes.begin(), r.lakes.end(), 0,
                                         [](int s, const Deficiency& d) { return s + d.area; })));
    }
}

TEST(Deficiencies, RingLakeAreaAndPlace) {
    const ImagePtr glyph(image_from(kRing));
    DeficiencyReport r;
    ASSERT_TRUE(measure_deficiencies(glyph.get(), &r));
    ASSERT_EQ(r.lakes.size(), 1u);
    EXPECT_EQ(r.lakes[0].area, 3 + 5 + 5 + 5 + 3);
    EXPECT_NEAR(r.lakes[0].row, 0.5f, 1e-6);
    EXPECT_NEAR(r.lakes[0].col, 0.5f, 1e-6);
    EXPECT_EQ(r.glyph_area, 16);
}

TEST(Deficiencies, AnEmptyGlyphIsNotMeasured) {
    const ImagePtr glyph(image_from({"xxx", "xxx"}));
    DeficiencyReport r;
    EXPECT_FALSE(measure_deficiencies(glyph.get(), &r));
    DeficiencyModel m;
    m.dims = 1;
    EXPECT_EQ(classify_deficiencies(m, glyph.get(), &r), -1);
}

TEST(Deficiencies, ReportNamesLakesBaysAndSides) {
    const ImagePtr glyph(image_from(kC));
    DeficiencyReport r;
    ASSERT_TRUE(measure_deficiencies(glyph.get(), &r));
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    print_deficiency_report(out, r);
    std::fclose(out);
    const std::string s(text, size);
    std::free(text);
    EXPECT_EQ(s,
              "Glyph 5 x 5: 13 pixels, convex hull 25\n"
              "Deficiencies: 12 pixels\n"
              "Lakes: 0, total area 0\n"
              "Bays: 1\n"
              "  bay 1: area 12, opens right, centre\n");
}

TEST(Deficiencies, NearestTrainingGlyphDecides) {
    // A model of three glyphs, unscaled features, one neighbour.
    const std::vector<std::string>* shapes[] = {&kRing, &kC, &kU};
    const unsigned char digits[] = {0, 2, 4};
    std::vector<std::int8_t> vectors;
    int dims = 0;
    for (int i = 0; i < 3; ++i) {
        const ImagePtr g(image_from(*shapes[i]));
        DeficiencyReport r;
        ASSERT_TRUE(measure_deficiencies(g.get(), &r));
        dims = static_cast<int>(r.features.size());
        for (float v : r.features) vectors.push_back(quantize_deficiency(v));
    }
    const DeficiencyModel m =
        make_deficiency_model(dims, 1, std::vector<float>(static_cast<std::size_t>(dims), 0.0f),
                              std::vector<float>(static_cast<std::size_t>(dims), 1.0f), vectors, {0, 2, 4});
    for (int i = 0; i < 3; ++i) {
        const ImagePtr g(image_from(scaled(*shapes[i], 3)));
        DeficiencyReport r;
        EXPECT_EQ(classify_deficiencies(m, g.get(), &r), digits[i]) << i;
        EXPECT_EQ(r.neighbours, std::vector<int>{digits[i]});
    }
}

TEST(Deficiencies, StoredFeaturesAreRoundedToStepsWithinAByte) {
    EXPECT_EQ(quantize_deficiency(0.0f), 0);
    EXPECT_EQ(quantize_deficiency(1.0f), DEFICIENCY_STEPS);
    EXPECT_EQ(quantize_deficiency(-0.5f), -DEFICIENCY_STEPS / 2);
    EXPECT_EQ(quantize_deficiency(1e6f), 127);
    EXPECT_EQ(quantize_deficiency(-1e6f), -127);
}

TEST(Templates, FeaturesDoNotDependOnTheGlyphSize) {
    std::vector<std::uint8_t> small, large, other;
    const ImagePtr seven(image_from(kSeven)), seven4(image_from(scaled(kSeven, 4))), c(image_from(scaled(kC, 4)));
    ASSERT_TRUE(template_features(seven.get(), &small));
    ASSERT_TRUE(template_features(seven4.get(), &large));
    ASSERT_TRUE(template_features(c.get(), &other));
    ASSERT_EQ(small.size(), large.size());
    EXPECT_LT(distance(small, large) * 3, distance(large, other));
}

TEST(Templates, AspectIsKept) {
    // A tall bar stays a tall bar: it doesn't fill the grid as a block does.
    std::vector<std::uint8_t> bar, block;
    const ImagePtr tall(image_from(std::vector<std::string>(12, "###"))), square(image_from(std::vector<std::string>(12, "############")));
    ASSERT_TRUE(template_features(tall.get(), &bar));
    ASSERT_TRUE(template_features(square.get(), &block));
    const int grid_cells = 16 * 16;
    const int inked_bar = static_cast<int>(std::count_if(bar.begin(), bar.begin() + grid_cells, [](std::uint8_t v) { return v > 0; }));
    const int inked_block = static_cast<int>(std::count_if(block.begin(), block.begin() + grid_cells, [](std::uint8_t v) { return v > 0; }));
    EXPECT_LT(inked_bar * 2, inked_block);
}

TEST(Templates, NearestTemplatesAreReportedInOrder) {
    std::vector<std::uint8_t> vectors, f;
    const std::vector<std::string>* shapes[] = {&kRing, &kC, &kU, &kSeven, &kEight, &kBar};
    for (int i = 0; i < 6; ++i) {
        const ImagePtr g(image_from(scaled(*shapes[i], 2)));
        ASSERT_TRUE(template_features(g.get(), &f));
        vectors.insert(vectors.end(), f.begin(), f.end());
    }
    const TemplateModel m = make_template_model(static_cast<int>(f.size()), 1, vectors, {0, 1, 2, 3, 4, 5});
    const ImagePtr query(image_from(scaled(kSeven, 2)));
    TemplateResult r;
    EXPECT_EQ(classify_templates(m, query.get(), &r), 3);
    ASSERT_EQ(r.nearest.size(), static_cast<std::size_t>(TEMPLATE_REPORTED));
    EXPECT_EQ(r.nearest[0].index, 3);
    EXPECT_FLOAT_EQ(r.nearest[0].distance, 0.0f);
    for (std::size_t i = 1; i < r.nearest.size(); ++i) EXPECT_LE(r.nearest[i - 1].distance, r.nearest[i].distance);
    EXPECT_GT(r.votes[3], 0.0f);
    for (int d = 0; d < 10; ++d)
        if (d != 3) {
            EXPECT_EQ(r.votes[d], 0.0f) << d;  // k = 1: only the nearest votes
        }
    const ImagePtr empty(image_from({"xx"}));
    EXPECT_EQ(classify_templates(m, empty.get(), &r), -1);
}

TEST(ModelFiles, RoundTripAndRefuseDamagedFiles) {
    TempDir dir;
    std::vector<std::uint8_t> f;
    const ImagePtr g(image_from(kSeven));
    ASSERT_TRUE(template_features(g.get(), &f));
    const TemplateModel t = make_template_model(static_cast<int>(f.size()), 1, f, {7});
    DeficiencyReport r;
    ASSERT_TRUE(measure_deficiencies(g.get(), &r));
    const std::size_t dims = r.features.size();
    std::vector<std::int8_t> quantized;
    for (float v : r.features) quantized.push_back(quantize_deficiency((v - 0.5f) * 2.0f));
    const DeficiencyModel d = make_deficiency_model(static_cast<int>(dims), 1, std::vector<float>(dims, 0.5f),
                                                    std::vector<float>(dims, 2.0f), quantized, {7});
    const std::string tp = (dir.path() / "t.dat").string(), dp = (dir.path() / "d.dat").string();
    ASSERT_TRUE(save_template_model(tp.c_str(), t));
    ASSERT_TRUE(save_deficiency_model(dp.c_str(), d));
    TemplateModel t2;
    DeficiencyModel d2;
    std::string error;
    ASSERT_TRUE(load_template_model(tp.c_str(), &t2, &error)) << error;
    ASSERT_TRUE(load_deficiency_model(dp.c_str(), &d2, &error)) << error;
    EXPECT_TRUE(std::ranges::equal(t2.vectors, t.vectors));
    EXPECT_TRUE(std::ranges::equal(t2.digits, t.digits));
    EXPECT_EQ(t2.k, 1);
    EXPECT_TRUE(std::ranges::equal(d2.vectors, d.vectors));
    EXPECT_TRUE(std::ranges::equal(d2.mean, d.mean));
    EXPECT_TRUE(std::ranges::equal(d2.scale, d.scale));
    EXPECT_TRUE(std::ranges::equal(d2.digits, d.digits));
    // The loaded model outlives the reading and classifies as the one it was saved from.
    TemplateResult tr;
    EXPECT_EQ(classify_templates(t2, g.get(), &tr), 7);
    EXPECT_EQ(classify_deficiencies(d2, g.get(), &r), 7);
    // Damaged: cut short, grown, another kind of model, a count past the data, missing.
    const std::string bytes = testing_support::read_file(tp);
    std::string huge_count = bytes;
    huge_count[8 + 8] = '\x7f';  // count, after magic, dims and k
    huge_count[8 + 8 + 3] = '\x7f';
    std::string bad_digit = bytes;
    bad_digit[8 + 12] = 10;  // the first digit, after the header
    const std::pair<const char*, std::string> damaged[] = {
        {"digit", bad_digit},
        {"short", bytes.substr(0, bytes.size() - 1)},
        {"long", bytes + "x"},
        {"deficiency", testing_support::read_file(dp)},
        {"count", huge_count},
        {"empty", ""},
    };
    for (const auto& [name, content] : damaged) {
        const std::string p = dir.write(std::string(name) + ".dat", content).string();
        TemplateModel m;
        error.clear();
        EXPECT_FALSE(load_template_model(p.c_str(), &m, &error)) << name;
        EXPECT_NE(error.find(p), std::string::npos) << error;
    }
    DeficiencyModel m;
    EXPECT_FALSE(load_deficiency_model(tp.c_str(), &m, &error));
    EXPECT_FALSE(load_deficiency_model((dir.path() / "none.dat").c_str(), &m, &error));
    EXPECT_NE(error.find("can't read"), std::string::npos) << error;
}

TEST(Answers, ScoresGiveDigitConfidenceAndRunnerUp) {
    struct Case {
        const char* name;
        std::array<float, 10> scores;
        int digit, runner_up;
        float confidence;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"one digit", {0, 0, 0, 2, 0, 0, 0, 0, 0, 0}, 3, -1, 1.0f},
        {"two digits", {0, 1, 0, 0, 0, 0, 0, 3, 0, 0}, 7, 1, 0.75f},
        {"tie goes to the first", {0, 0, 1, 0, 0, 1, 0, 0, 0, 0}, 2, 5, 0.5f},
        {"negative counts as zero", {-4, 0, 0, 0, 0, 0, 0, 0, 1, 1}, 8, 9, 0.5f},
        {"nothing", {}, -1, -1, 0.0f},
        {"not a number", {nan, 0, 0, 0, 0, 0, 0, 0, 0, 1}, -1, -1, 0.0f},
    };
    for (const Case& c : cases) {
        const MethodAnswer a = answer_of_scores(c.scores);
        EXPECT_EQ(a.digit, c.digit) << c.name;
        EXPECT_EQ(a.runner_up, c.runner_up) << c.name;
        EXPECT_FLOAT_EQ(a.confidence, c.confidence) << c.name;
        const float sum = std::accumulate(a.scores.begin(), a.scores.end(), 0.0f);
        EXPECT_NEAR(sum, c.digit < 0 ? 0.0f : 1.0f, 1e-6f) << c.name;
    }
}

// The profile answer decides as zelk's search does, on made-up databases
// around one glyph's own code.
TEST(Answers, ProfileAnswerDecidesAsTheDatabaseSearch) {
    const ImagePtr g(image_from(scaled(kSeven, 4)));
    int code[PROFILE_FLAGS];
    ASSERT_EQ(profile_code(g.get(), code), 0);
    auto line = [&](int digit, int flipped) {
        std::string s = std::to_string(digit) + " ";
        for (int p = 0; p < PROFILE_FLAGS; ++p) s += static_cast<char>('0' + (p < flipped ? 1 - code[p] : code[p]));
        return s + "\n";
    };
    struct Case {
        const char* name;
        std::string db;
        int digit, runner_up;
    };
    const Case cases[] = {
        {"single nearest", line(4, 0) + line(7, 1) + line(1, 5), 4, 7},
        {"vote at the smallest distance", line(2, 1) + line(2, 1) + line(9, 1) + line(9, 3), 2, 9},
        {"draw", line(4, 0) + line(7, 0), -1, 4},
        {"empty", "", -1, -1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const fs::path p = dir.write("prof.db", c.db);
        std::FILE* f = std::fopen(p.c_str(), "r");
        ASSERT_NE(f, nullptr);
        load_database(f);
        std::fclose(f);
        const MethodAnswer a = profile_answer(g.get());
        EXPECT_EQ(a.digit, c.digit) << c.name;
        EXPECT_EQ(a.runner_up, c.runner_up) << c.name;
        if (DBSIZE > 0) {
            EXPECT_EQ(a.digit, search_db(code)) << c.name;
        }
        if (a.digit >= 0) {
            EXPECT_GT(a.confidence, a.scores[static_cast<std::size_t>(a.runner_up)]) << c.name;
        }
    }
}

TEST(ShippedModels, RecognizeHandwrittenValidationDigits) {
    if (!testing_support::training_digits_present()) GTEST_SKIP() << testing_support::training_digits_absent();
    TemplateModel t;
    DeficiencyModel d;
    std::string error;
    ASSERT_TRUE(load_template_model(ZELK_SOURCE "/data/templates.dat", &t, &error)) << error;
    ASSERT_TRUE(load_deficiency_model(ZELK_SOURCE "/data/deficiency.dat", &d, &error)) << error;
    int right_t = 0, right_d = 0, total = 0;
    std::fflush(stderr);
    for (const auto& [digit, path] : validation_files(20)) {
        const ImagePtr glyph = glyph_of_file(path.c_str()).glyph;
        ASSERT_NE(glyph.get(), nullptr) << path;
        TemplateResult tr;
        DeficiencyReport dr;
        const int dt = classify_templates(t, glyph.get(), &tr);
        const int dd = classify_deficiencies(d, glyph.get(), &dr);
        right_t += dt == digit;
        right_d += dd == digit;
        ++total;
        // The answers agree with the programs' decisions.
        for (const auto& [decided, a] : {std::pair{dt, template_answer(tr)}, std::pair{dd, deficiency_answer(dr)}}) {
            EXPECT_EQ(a.digit, decided) << path;
            EXPECT_NE(a.runner_up, a.digit) << path;
            EXPECT_GT(a.confidence, 0.0f) << path;
            EXPECT_LE(a.confidence, 1.0f) << path;
        }
    }
    ASSERT_EQ(total, 200);
    // The trainer measures the whole validation split; these are its first 200 files.
    EXPECT_GE(right_t, 190) << right_t << " of " << total;
    EXPECT_GE(right_d, 170) << right_d << " of " << total;
}
