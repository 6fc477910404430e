// methods_test.cpp - the deficiency and template methods as a library: the
// deficiencies of small shapes, the size independence of the template
// features, the model files, and the shipped models on real digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "answer.h"
#include "checksum.h"
#include "combine.h"
#include "database.h"
#include "dataset.h"
#include "deficiency.h"
#include "distort.h"
#include "feature_code.h"
#include "glyph_file.h"
#include "image.h"
#include "learn.h"
#include "modelfile.h"
#include "template_rerank.h"
#include "templates.h"
#include "test_support.h"
#include "warp_distance.h"

using testing_support::image_from;
using testing_support::TempDir;

namespace fs = std::filesystem;

namespace {

// Cropped glyphs: '#' glyph (0), 'x' everything else (255).
const std::vector<std::string> kRing = {"xx###xx", "x#xxx#x", "#xxxxx#", "#xxxxx#", "#xxxxx#", "x#xxx#x", "xx###xx"};
// A 5 x 5 box with 13 ink pixels. The gap is 3 rows of 4 pixels, 12 in all, and is open only to
// the right.
const std::vector<std::string> kC = {"#####", "#xxxx", "#xxxx", "#xxxx", "#####"};
// Three rows of 3 blank pixels make a bay of 9 that opens to the top.
const std::vector<std::string> kU = {"#xxx#", "#xxx#", "#xxx#", "#####"};
// Two closed holes of 3 pixels each, so the lakes' areas must add up to 6.
const std::vector<std::string> kEight = {"#####", "#xxx#", "#####", "#xxx#", "#####"};
// The bar fills its convex hull and has no deficiency at all.
const std::vector<std::string> kBar = {"###"};
// A slanting stroke under a bar. It is used small and enlarged, to compare the same shape at
// different sizes.
const std::vector<std::string> kSeven = {"######", "xxxxx#", "xxxx#x", "xxx#xx", "xx#xxx", "x#xxxx"};

// The ten digits of a small bitmap face: the fixed fixture of the learned decisions.
const std::vector<std::string> kFace[10] = {
    {"x###x", "#xxx#", "#xx##", "#x#x#", "##xx#", "#xxx#", "x###x"},
    {"xx#xx", "x##xx", "xx#xx", "xx#xx", "xx#xx", "xx#xx", "x###x"},
    {"x###x", "#xxx#", "xxxx#", "xxx#x", "xx#xx", "x#xxx", "#####"},
    {"#####", "xxx#x", "xx#xx", "xxx#x", "xxxx#", "#xxx#", "x###x"},
    {"xxx#x", "xx##x", "x#x#x", "#xx#x", "#####", "xxx#x", "xxx#x"},
    {"#####", "#xxxx", "####x", "xxxx#", "xxxx#", "#xxx#", "x###x"},
    {"xx##x", "x#xxx", "#xxxx", "####x", "#xxx#", "#xxx#", "x###x"},
    {"#####", "xxxx#", "xxx#x", "xx#xx", "x#xxx", "x#xxx", "x#xxx"},
    {"x###x", "#xxx#", "#xxx#", "x###x", "#xxx#", "#xxx#", "x###x"},
    {"x###x", "#xxx#", "#xxx#", "x####", "xxxx#", "xxx#x", "x##xx"},
};

// Repeats each character f times across and each row f times down, so a pixel becomes an f x f
// block and the shape stays exactly the same. The 7 x 5 face at factor 8 gives 56 rows of 40.
std::vector<std::string> scaled(const std::vector<std::string>& rows, int f) {
    std::vector<std::string> out;
    for (const std::string& r : rows) {
        std::string s;
        for (char c : r) s += std::string(static_cast<std::size_t>(f), c);
        for (int i = 0; i < f; ++i) out.push_back(s);
    }
    return out;
}

// Euclidean distance of two vectors, where b must be at least as long as a. The bytes are promoted
// to int before the subtraction, so 3 - 5 is -2 and doesn't wrap around.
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
    // A failed read is recorded without leaving the function, which returns a value and so can't
    // use the ASSERT macros. The caller then gets the files of whatever samples there are.
    if (!zelk_tools::read_labelled(kMnist.string(), samples, error)) ADD_FAILURE() << error;
    zelk_tools::mark_validation(samples);
    // Sorting by digit and then by index settles which files count as the first ones, whatever the
    // order in which they were read.
    std::sort(samples.begin(), samples.end(), [](const zelk_tools::Sample& a, const zelk_tools::Sample& b) {
        return std::pair(a.digit, a.index) < std::pair(b.digit, b.index);
    });
    std::vector<std::pair<int, std::string>> out;
    std::vector<int> taken(10, 0);
    // The order of the conditions matters. Samples outside the validation split don't use up a
    // digit's quota, and the digit is known not to be negative before it is used as an index. With
    // per_digit 20 the twentieth file sees a count of 19 and is taken; the next sees 20 and is
    // not.
    for (const zelk_tools::Sample& s : samples)
        if (s.validation && s.digit >= 0 && taken[static_cast<std::size_t>(s.digit)]++ < per_digit)
            out.push_back({s.digit, s.path});
    return out;
}

// A digit of the fixture face, scaled and distorted; ink 0, the rest 255.
Image* fixture_glyph(int digit, int scale, const Distortion& d) {
    // The enlarged original is freed on return. The distorted image is a separate one that the
    // caller owns, and the callers wrap it in an ImagePtr at once.
    const ImagePtr g(image_from(scaled(kFace[digit], scale)));
    return distorted(g.get(), d);
}

// The face at three sizes, each turned and thickened a little.
template <typename Add>
void for_fixture_glyphs(Add add) {
    const Distortion distortions[] = {{}, {6, 0, 1, 0}, {-6, 0, 1, 0}, {0, 0.15, 1, 1}, {0, -0.15, 0.9, 0}};
    // Ten digits, three sizes and five distortions make 150 glyphs, visited in the same order on
    // each call. FixtureTemplates relies on that order to find the glyph a template came from.
    for (int digit = 0; digit < 10; ++digit)
        for (int scale : {3, 4, 6})
            for (const Distortion& d : distortions) {
                const ImagePtr g(fixture_glyph(digit, scale, d));
                // ASSERT needs a function that returns nothing, which is why the glyphs are handed
                // to a callback instead of being returned. The glyph lives only for the duration
                // of that call.
                ASSERT_NE(g.get(), nullptr);
                add(g.get(), digit);
            }
}

// Learns a kernel machine from the template features of the fixture glyphs. It reads no file and
// uses no random numbers of its own, so two calls can be compared byte for byte.
LearnedMachine learn_fixture(bool) {
    TrainingSet set{template_dims(), 4, {}, {}};
    std::vector<std::uint8_t> f;
    for_fixture_glyphs([&](Image* g, int digit) {
        // Inside the lambda an ASSERT leaves only the lambda: a glyph without features is not
        // added, the test is marked as failed, and the loop goes on with the next glyph.
        ASSERT_TRUE(template_features(g, &f));
        set.add(f, digit);
    });
    LearnedMachine m;
    std::string error;
    // A failed learning is reported here, and the machine is still returned, because this function
    // has a result.
    EXPECT_TRUE(learn_kernel_machine(set, 10, default_gamma(set), &m, &error)) << error;
    return m;
}

// The fixture machine with the shapes of its templates and a second look
// at every glyph.
struct FixtureTemplates {
    // Learned by its member initialiser, so it is complete before the constructor's body reads
    // learned.sources.
    LearnedMachine learned = learn_fixture(false);
    std::vector<std::uint8_t> shapes;
    FixtureTemplates() {
        // One packed shape for each fixture glyph, in the order learn_fixture added them. The
        // positions in learned.sources therefore index this list as well.
        std::vector<std::vector<std::uint8_t>> all;
        for_fixture_glyphs([&](Image* g, int) {
            all.emplace_back();
            ASSERT_TRUE(template_shape(g, &all.back()));
        });
        // Only the glyphs that the machine kept as templates contribute, in the machine's order,
        // so the shape of template k is the k-th in the joined bytes. A template made from glyph
        // 37 takes all[37], wherever it stands among the templates.
        for (std::size_t source : learned.sources) shapes.insert(shapes.end(), all[source].begin(), all[source].end());
    }
    // With a trigger of 0 the runner-up needs only a vote of at least 0 times the winner's, which
    // any vote that isn't negative meets; this makes the default look twice at every glyph. A
    // weight of 0 makes each factor a power with exponent 0, that is 1.
    TemplateRerank rerank(float trigger = 0, float weight = 4) const { return {2, 3, 2, trigger, weight, shapes}; }
    TemplateModel model(float trigger = 0, float weight = 4) const {
        return {learned.machine, nullptr, rerank(trigger, weight)};
    }
};

// The mean and scale belong to the machine: it learned from features standardized with them, so a
// glyph to be classified must be standardized with the same two vectors.
struct FixtureDeficiencies {
    std::vector<float> mean, scale;
    LearnedMachine learned;
};

FixtureDeficiencies learn_fixture_deficiencies() {
    // The features are collected raw in a first pass, because the mean and the scale can be
    // computed only once every row is known. The rows are standardized and added to the training
    // set afterwards.
    std::vector<std::vector<float>> rows;
    std::vector<int> digits;
    for_fixture_glyphs([&](Image* g, int digit) {
        DeficiencyReport r;
        ASSERT_TRUE(measure_deficiencies(g, &r));
        rows.push_back(r.features);
        digits.push_back(digit);
    });
    FixtureDeficiencies out;
    // Moving the two vectors out is fine here, since st isn't used again; from then on they are
    // read from out, where the model will find them.
    Standardization st = standardization(rows);
    out.mean = std::move(st.mean);
    out.scale = std::move(st.scale);
    TrainingSet set{deficiency_dims(), 8, {}, {}};
    // rows[i] and digits[i] were pushed together for the same glyph, which is what pairs the
    // features with the right label.
    for (std::size_t i = 0; i < rows.size(); ++i)
        set.add(standardized_deficiencies(rows[i], out.mean, out.scale), digits[i]);
    std::string error;
    EXPECT_TRUE(learn_kernel_machine(set, 10, default_gamma(set), &out.learned, &error)) << error;
    return out;
}

}  // namespace

// Checks the count, direction and area of the deficiencies on shapes small enough to be counted by
// hand.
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
        {"ring", kRing, 1, 0, Side::none, 0},   {"C", kC, 0, 1, Side::right, 12},   {"U", kU, 0, 1, Side::top, 9},
        {"eight", kEight, 2, 0, Side::none, 0}, {"bar", kBar, 0, 0, Side::none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePtr glyph(image_from(c.rows));
        DeficiencyReport r;
        ASSERT_TRUE(measure_deficiencies(glyph.get(), &r));
        EXPECT_EQ(static_cast<int>(r.lakes.size()), c.lakes);
        EXPECT_EQ(r.holes, c.lakes);  // as hole_metrics counts them
        EXPECT_EQ(static_cast<int>(r.bays.size()), c.bays);
        // Shapes without a bay have no first element to look at.
        if (c.bays > 0) {
            EXPECT_EQ(r.bays[0].opens_to, c.largest_bay_opens_to);
            EXPECT_EQ(r.bays[0].area, c.largest_bay_area);
        }
        // Glyph, lakes and bays make up the hull.
        int deficient = 0;
        // Each blank pixel inside the hull must be counted once, either in a lake or in a bay. For
        // the C this is 13 + 12 = 25, the whole 5 x 5 box. For the ring it is 16 + 21 = 37, which
        // is 49 less the 3 pixels cut off at each of the four corners.
        for (const Deficiency& d : r.lakes) deficient += d.area;
        for (const Deficiency& d : r.bays) deficient += d.area;
        EXPECT_EQ(r.glyph_area + deficient, r.hull_area);
        // The hole area is kept as a float, while the lakes' areas are integers, hence the
        // conversion of their sum.
        EXPECT_FLOAT_EQ(r.hole_area,
                        static_cast<float>(std::accumulate(r.lakes.begin(), r.lakes.end(), 0,
                                                           [](int s, const Deficiency& d) { return s + d.area; })));
    }
}

TEST(Deficiencies, RingLakeAreaAndPlace) {
    const ImagePtr glyph(image_from(kRing));
    DeficiencyReport r;
    ASSERT_TRUE(measure_deficiencies(glyph.get(), &r));
    ASSERT_EQ(r.lakes.size(), 1u);
    // The blank pixels of the ring's five inner rows, from top to bottom.
    EXPECT_EQ(r.lakes[0].area, 3 + 5 + 5 + 5 + 3);
    // Places are fractions of the glyph's box, not pixels. The ring is symmetric in its 7 x 7 box,
    // so the middle of its lake is at one half in both directions.
    EXPECT_NEAR(r.lakes[0].row, 0.5f, 1e-6);
    EXPECT_NEAR(r.lakes[0].col, 0.5f, 1e-6);
    EXPECT_EQ(r.glyph_area, 16);
}

TEST(Deficiencies, AnEmptyGlyphIsNotMeasured) {
    const ImagePtr glyph(image_from({"xxx", "xxx"}));
    DeficiencyReport r;
    EXPECT_FALSE(measure_deficiencies(glyph.get(), &r));
    // A default model, with nothing learned in it, is enough: an empty glyph has to be turned away
    // with -1 without needing the model's arrays.
    EXPECT_EQ(classify_deficiencies(DeficiencyModel{}, glyph.get(), &r), -1);
}

TEST(Deficiencies, ReportNamesLakesBaysAndSides) {
    const ImagePtr glyph(image_from(kC));
    DeficiencyReport r;
    ASSERT_TRUE(measure_deficiencies(glyph.get(), &r));
    char* text = nullptr;
    std::size_t size = 0;
    // The stream writes to memory that it allocates itself. The pointer and the size are reliable
    // only after the stream has been flushed or closed, so they are read after fclose.
    std::FILE* out = open_memstream(&text, &size);
    print_deficiency_report(out, r);
    std::fclose(out);
    const std::string s(text, size);
    // The buffer of open_memstream belongs to the caller. Its text has been copied into s by now.
    std::free(text);
    // The report is compared as a whole, so a change of wording, spacing or order shows up here
    // too.
    EXPECT_EQ(s,
              "Glyph 5 x 5: 13 pixels, convex hull 25\n"
              "Deficiencies: 12 pixels\n"
              "Lakes: 0, total area 0\n"
              "Bays: 1\n"
              "  bay 1: area 12, opens right, centre\n");
}

TEST(Deficiencies, LearnedDecisionReadsTheFixtureFace) {
    const FixtureDeficiencies f = learn_fixture_deficiencies();
    const DeficiencyModel m{f.mean, f.scale, f.learned.machine, nullptr};
    int right = 0;
    for (int digit = 0; digit < 10; ++digit) {
        // Size 5 and a turn of 3 are not among the fixture's sizes (3, 4, 6) and turns (0, 6, -6),
        // so the glyph is near the learned ones but equal to none of them by construction.
        const ImagePtr g(fixture_glyph(digit, 5, {3, 0, 1, 0}));
        DeficiencyReport r;
        const int answer = classify_deficiencies(m, g.get(), &r);
        // A correct answer adds 1, a wrong one 0. Single mistakes are allowed; only the total is
        // judged after the loop.
        right += answer == digit;
        EXPECT_EQ(static_cast<int>(r.neighbours.size()), DEFICIENCY_REPORTED);
        // The answer is made from the report alone, so the report must carry enough to give the
        // same digit as the classification did.
        const MethodAnswer a = deficiency_answer(r);
        EXPECT_EQ(a.digit, answer);
        EXPECT_NE(a.runner_up, answer);
    }
    // Deficiencies can't tell every pair of the face apart (a 2 and a 5 have
    // the same bays); a coarse floor.
    EXPECT_GE(right, 7);
}

// A value is stored as 128 plus DEFICIENCY_STEPS for each unit, held within 0 to 255, so negative
// values fit in an unsigned byte.
TEST(Deficiencies, StoredFeaturesAreRoundedToStepsWithinAByte) {
    EXPECT_EQ(quantize_deficiency(0.0f), 128);
    EXPECT_EQ(quantize_deficiency(1.0f), 128 + DEFICIENCY_STEPS);
    EXPECT_EQ(quantize_deficiency(-0.5f), 128 - DEFICIENCY_STEPS / 2);
    // Values far outside the range stop at the ends of the byte. Without the limit they would wrap
    // around and come out as unrelated values.
    EXPECT_EQ(quantize_deficiency(1e6f), 255);
    EXPECT_EQ(quantize_deficiency(-1e6f), 0);
    // A value that is not a number is stored like 0, in the middle of the range.
    EXPECT_EQ(quantize_deficiency(std::nanf("")), 128);
}

// The same seven is measured at 6 x 6 and at 24 x 24 pixels, and a C of 20 x 20 serves as the
// yardstick.
TEST(Templates, FeaturesDoNotDependOnTheGlyphSize) {
    std::vector<std::uint8_t> small, large, other;
    const ImagePtr seven(image_from(kSeven)), seven4(image_from(scaled(kSeven, 4))), c(image_from(scaled(kC, 4)));
    ASSERT_TRUE(template_features(seven.get(), &small));
    ASSERT_TRUE(template_features(seven4.get(), &large));
    ASSERT_TRUE(template_features(c.get(), &other));
    ASSERT_EQ(small.size(), large.size());
    // Enlarging may change the features a little through rounding on the grid, so equality isn't
    // asked for. The change must be less than a third of the distance to a different shape.
    EXPECT_LT(distance(small, large) * 3, distance(large, other));
}

TEST(Templates, AspectIsKept) {
    // A tall bar stays a tall bar: its ink doesn't fill the grid as a block's does.
    std::vector<std::uint8_t> bar, block;
    // Both shapes are 12 rows tall; one is 3 columns wide, the other 12. If the width were
    // stretched to fill the grid, the two would become the same block.
    const ImagePtr tall(image_from(std::vector<std::string>(12, "###"))),
        square(image_from(std::vector<std::string>(12, "############")));
    ASSERT_TRUE(template_features(tall.get(), &bar));
    ASSERT_TRUE(template_features(square.get(), &block));
    // The ink grid is the last 7 x 7 features.
    auto inked = [](const std::vector<std::uint8_t>& f) {
        return std::count_if(f.end() - 49, f.end(), [](std::uint8_t v) { return v > 0; });
    };
    // The bar covers about a quarter of the block's width, so fewer than half as many cells with
    // ink leaves room for cells that it only partly covers.
    EXPECT_LT(inked(bar) * 2, inked(block));
}

// A distorted glyph stays nearest to the template of its own digit: the
// features absorb small turns, slants, stretches, stroke widths and
// reductions.
TEST(Templates, DistortedGlyphStaysNearestItsOwnTemplate) {
    // One undistorted template for each digit at size 6, stored at the index of the digit. The
    // glyphs compared with them are made at size 8, so the size differs as well as the distortion.
    std::vector<std::vector<std::uint8_t>> templates(10);
    for (int d = 0; d < 10; ++d) {
        const ImagePtr g(fixture_glyph(d, 6, {}));
        ASSERT_TRUE(template_features(g.get(), &templates[static_cast<std::size_t>(d)]));
    }
    // The values stand for turn, shear, stretch, thickening and scale, then the elastic amplitude,
    // one more elastic setting and the seed. Entries that end early leave the remaining members at
    // their defaults. The last two differ only in the seed.
    const Distortion distortions[] = {{5, 0, 1, 0},
                                      {-5, 0, 1, 0},
                                      {0, 0.2, 1, 0},
                                      {0, 0, 0.85, 0},
                                      {0, 0, 1, 1},
                                      {0, 0, 1, -1},
                                      {-3, -0.1, 1.1, 1},
                                      {0, 0, 1, 0, 0.5},
                                      {3, 0, 1, 0, 0.7},
                                      {0, 0, 1, 0, 1, 0.04, 0.15, 1},
                                      {0, 0, 1, 0, 1, 0.04, 0.15, 2}};
    for (int d = 0; d < 10; ++d)
        for (const Distortion& x : distortions) {
            const ImagePtr g(fixture_glyph(d, 8, x));
            std::vector<std::uint8_t> f;
            ASSERT_TRUE(template_features(g.get(), &f));
            // The -1 marks that nothing has been compared yet, so the first template is taken
            // whatever its distance. On a tie the lower digit stays, because only a smaller
            // distance replaces it.
            int nearest = -1;
            std::int32_t best = 0;
            for (int t = 0; t < 10; ++t) {
                const std::int32_t dist =
                    byte_distance(f.data(), templates[static_cast<std::size_t>(t)].data(), template_dims());
                if (nearest < 0 || dist < best) nearest = t, best = dist;
            }
            EXPECT_EQ(nearest, d) << "digit " << d << " turned " << x.turn << " sheared " << x.shear << " stretched "
                                  << x.stretch << " thickened " << x.thicken << " scaled " << x.scale << " elastic "
                                  << x.elastic << " seed " << x.seed;
        }
}

// A glyph's size and pixels, to compare copies.
std::vector<unsigned char> glyph_bytes(Image* g) {
    // The size comes first so that two images with the same pixels in another arrangement, say 2 x
    // 3 and 3 x 2, don't compare equal. Each dimension gets one byte, enough for sizes up to 255;
    // the glyphs compared here are about 56 x 40.
    std::vector<unsigned char> out{static_cast<unsigned char>(g->info->rows),
                                   static_cast<unsigned char>(g->info->cols)};
    // Rows are reached through their pointers and only the columns in use are copied, so nothing
    // is assumed about how the rows lie in memory.
    for (int r = 0; r < g->info->rows; ++r) out.insert(out.end(), g->data[r], g->data[r] + g->info->cols);
    return out;
}

// The ink pixels of a glyph.
int ink_of(Image* g) {
    int n = 0;
    // Ink is exactly 0; any other value counts as background.
    for (int r = 0; r < g->info->rows; ++r)
        for (int c = 0; c < g->info->cols; ++c) n += g->data[r][c] == 0;
    return n;
}

// An elastic copy is the same for the same seed and another for another
// seed; it moves strokes by at most its amplitude, so the glyph keeps its
// size and about its ink, and a copy without amplitude is the plain one.
TEST(Distortions, ElasticCopiesAreSeededAndStayNearTheGlyph) {
    const ImagePtr eight(image_from(scaled(kFace[8], 8)));  // 56 x 40
    // The reference is passed through the same function with default settings, so the copies are
    // compared with what the function makes of the glyph and not with the raw image.
    const ImagePtr plain(distorted(eight.get(), {}));
    Distortion d;
    d.elastic = 0.05;  // at most 2.8 pixels
    d.seed = 1;
    const ImagePtr a(distorted(eight.get(), d)), b(distorted(eight.get(), d));
    d.seed = 2;
    const ImagePtr c(distorted(eight.get(), d));
    // The seed stays at 2 while the amplitude becomes 0. The result must equal the plain copy,
    // which shows that a seed alone changes nothing.
    d.elastic = 0;
    const ImagePtr none(distorted(eight.get(), d));
    // The pointers are used without further checks below, so a failed distortion ends the test
    // here.
    ASSERT_TRUE(plain && a && b && c && none);
    EXPECT_EQ(glyph_bytes(a.get()), glyph_bytes(b.get()));
    EXPECT_NE(glyph_bytes(a.get()), glyph_bytes(c.get()));
    EXPECT_NE(glyph_bytes(a.get()), glyph_bytes(plain.get()));
    EXPECT_EQ(glyph_bytes(none.get()), glyph_bytes(plain.get()));
    for (Image* g : {a.get(), c.get()}) {
        // Each edge can move by at most 2.8 pixels, and a height or width has two edges: 5.6 at
        // most, which is 6 in whole pixels.
        EXPECT_LE(std::abs(g->info->rows - plain->info->rows), 6);
        EXPECT_LE(std::abs(g->info->cols - plain->info->cols), 6);
        // Strokes may get a little thicker or thinner as they bend, so the ink may differ by up to
        // a quarter of the plain copy's.
        EXPECT_NEAR(ink_of(g), ink_of(plain.get()), ink_of(plain.get()) / 4);
    }
}

// A shape moved by whole cells, the rest blank.
std::vector<std::uint8_t> moved(const std::vector<std::uint8_t>& shape, int down, int right) {
    std::vector<std::uint8_t> out(shape.size(), 0);
    for (int r = 0; r < kShapeGrid; ++r)
        for (int c = 0; c < kShapeGrid; ++c) {
            // The loop goes over the target cells and looks up where each came from: moved right
            // by 1, cell (3, 5) takes the value of (3, 4). What leaves the grid is lost, and cells
            // whose source lies outside keep the 0 they started with.
            const int fr = r - down, fc = c - right;
            if (fr >= 0 && fr < kShapeGrid && fc >= 0 && fc < kShapeGrid)
                out[static_cast<std::size_t>(r * kShapeGrid + c)] =
                    shape[static_cast<std::size_t>(fr * kShapeGrid + fc)];
        }
    return out;
}

// The warp distance forgives what the grid can't absorb: a shape moved by a
// cell or turned a few degrees stays nearest the shape of its own digit, and
// lies nearer to it than by the plain distance of the contexts (window 0).
TEST(WarpDistance, MovedOrTurnedShapeStaysNearestItsOwnDigit) {
    std::vector<ShapeGradients> prototypes;
    // The values are kept beside the gradients because the cases that move a shape start from
    // them. Those lambdas refer to this vector, so it has to outlive the list of cases.
    std::vector<std::vector<std::uint8_t>> shapes(10);
    for (int d = 0; d < 10; ++d) {
        const ImagePtr g(fixture_glyph(d, 6, {}));
        ASSERT_TRUE(glyph_shape(g.get(), &shapes[static_cast<std::size_t>(d)]));
        prototypes.push_back(shape_gradients(shapes[static_cast<std::size_t>(d)].data()));
    }
    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>(int digit)> shape;
    };
    // Returns a function for one angle. The angle and the shear are captured by value, since the
    // parameters of the outer lambda are gone by the time the inner one is called.
    const auto turned = [](double degrees, double shear) {
        return [degrees, shear](int d) {
            const ImagePtr g(fixture_glyph(d, 6, {degrees, shear, 1, 0}));
            std::vector<std::uint8_t> s;
            EXPECT_TRUE(glyph_shape(g.get(), &s));
            return s;
        };
    };
    // The moves shift the finished 16 x 16 shape by a cell. The turns are applied to the glyph
    // before its shape is taken, so they also pass through the normalisation of the grid.
    const Case cases[] = {
        {"a cell right", [&](int d) { return moved(shapes[static_cast<std::size_t>(d)], 0, 1); }},
        {"a cell up", [&](int d) { return moved(shapes[static_cast<std::size_t>(d)], -1, 0); }},
        {"a cell down and left", [&](int d) { return moved(shapes[static_cast<std::size_t>(d)], 1, -1); }},
        {"turned 5 degrees", turned(5, 0)},
        {"turned -5 degrees", turned(-5, 0)},
        {"turned 8 degrees", turned(8, 0)},
    };
    for (const Case& c : cases)
        for (int d = 0; d < 10; ++d) {
            const std::vector<std::uint8_t> shape = c.shape(d);
            const ShapeGradients q = shape_gradients(shape.data());
            int nearest = -1;
            std::int32_t best = 0;
            for (int t = 0; t < 10; ++t) {
                // A window of 2 covers each of the moves. For a shape moved right by one cell,
                // query pixel (i, j) finds its own pixel at (i, j - 1), a displacement of -1, and
                // costs nothing there unless the border cut into its context.
                const std::int32_t dist = warp_distance(q, prototypes[static_cast<std::size_t>(t)], 2);
                if (nearest < 0 || dist < best) nearest = t, best = dist;
            }
            EXPECT_EQ(nearest, d) << c.what << ", digit " << d;
            // Once the nearest digit is the right one, best is its distance with window 2. It must
            // be strictly smaller than with window 0, otherwise the search over displacements
            // would have gained nothing.
            EXPECT_LT(best, warp_distance(q, prototypes[static_cast<std::size_t>(d)], 0)) << c.what << ", digit " << d;
        }
}

// A wider window can only find closer matches; a shape is at 0 from itself;
// the packed shape of a template gives the gradients of its values.
TEST(WarpDistance, WiderWindowsNeverFartherAndPackedShapesAlike) {
    // Three digits with closed loops in two of them, each made at two sizes; the second glyph is
    // also turned, sheared and thickened, so that the two shapes really differ.
    for (int d : {0, 4, 8}) {
        const ImagePtr a(fixture_glyph(d, 5, {}));
        const ImagePtr b(fixture_glyph(d, 7, {4, 0.1, 1, 1}));
        std::vector<std::uint8_t> sa, sb, packed;
        ASSERT_TRUE(glyph_shape(a.get(), &sa));
        ASSERT_TRUE(glyph_shape(b.get(), &sb));
        // This packs the shape of the very glyph that sa was taken from. Two values share a byte
        // with the first in the low half: 3 and 12 become 3 + 12 * 16 = 195, and 195 gives back 3
        // and 12.
        ASSERT_TRUE(template_shape(a.get(), &packed));
        ASSERT_EQ(packed.size(), static_cast<std::size_t>(TEMPLATE_SHAPE_BYTES));
        const ShapeGradients ga = shape_gradients(sa.data()), gb = shape_gradients(sb.data());
        const ShapeGradients gp = packed_shape_gradients(packed.data());
        // The gradients are integers, so the two ways must agree exactly in every cell, the margin
        // included.
        EXPECT_TRUE(gp.gx == ga.gx && gp.gy == ga.gy) << "digit " << d;
        // Displacement 0 belongs to every window and matches each pixel to itself at no cost. A
        // sum of squares can't be smaller than 0, so a wider window can't change the result.
        for (int w = 0; w <= kMaxWarp; ++w) EXPECT_EQ(warp_distance(ga, ga, w), 0) << "window " << w;
        // Shows that the two shapes differ; if they were equal, the comparison of the windows
        // below would hold with nothing but zeros.
        EXPECT_GT(warp_distance(gb, ga, 0), 0);
        // The displacements of window w - 1 are all among those of window w (1, 9, 25 and 49 of
        // them for windows 0 to 3). The least cost of each pixel can therefore only stay or fall,
        // and so can the sum.
        for (int w = 1; w <= kMaxWarp; ++w) EXPECT_LE(warp_distance(gb, ga, w), warp_distance(gb, ga, w - 1)) << w;
    }
    const ImagePtr empty(image_from({"xx"}));
    std::vector<std::uint8_t> s;
    EXPECT_FALSE(glyph_shape(empty.get(), &s));
    EXPECT_FALSE(template_shape(empty.get(), &s));
}

// The second look shares anew only the votes of the shortlisted digits, which
// keep their sum, the nearer shape gaining; a weight of 0 or a trigger the
// votes don't reach leaves the machine's votes as they were.
TEST(Templates, SecondLookSharesTheShortlistsVotesByShape) {
    // The votes add up to 1. Digit 3 leads with 0.5, digit 5 follows with 0.3 and digit 4 with
    // 0.04.
    float votes[10] = {0.01f, 0.02f, 0.03f, 0.5f, 0.04f, 0.3f, 0.02f, 0.03f, 0.03f, 0.02f};
    EXPECT_EQ(best_digits(votes, 3), (std::vector<int>{3, 5, 4}));
    // The runner-up has 0.3 / 0.5 = 0.6 of the winner's vote, which reaches a trigger of 0.5 but
    // not one of 0.7.
    EXPECT_TRUE(unsure(votes, 0.5f));
    EXPECT_FALSE(unsure(votes, 0.7f));
    float shared[10];
    std::copy(std::begin(votes), std::end(votes), shared);
    // Digit 5 has the least distance and keeps the factor 1; digit 3 gets (301 / 901) squared,
    // about 0.112. The votes become 0.056 and 0.3, and scaled back to the sum of 0.8 about 0.125
    // and 0.675, so the order of the two is turned round.
    share_votes(shared, {3, 5}, {900, 300}, 2);
    EXPECT_GT(shared[5], shared[3]);
    EXPECT_NEAR(shared[3] + shared[5], 0.8f, 1e-6f);
    for (int d : {0, 1, 2, 4, 6, 7, 8, 9}) EXPECT_EQ(shared[d], votes[d]) << d;

    const FixtureTemplates fixture;
    // Four models over the same machine: one without a second look, one that looks again each
    // time, one whose second look has no weight, and one whose trigger of 1 is reached only if the
    // runner-up's vote equals the winner's.
    const TemplateModel plain{fixture.learned.machine, nullptr},
        always = fixture.model(0, 4), unweighted = fixture.model(0, 0), never = fixture.model(1.0f, 4);
    for (int digit = 0; digit < 10; ++digit) {
        const ImagePtr g(fixture_glyph(digit, 5, {-3, 0.1, 1, 0}));
        TemplateResult p, a, u, n;
        classify_templates(plain, g.get(), &p);
        EXPECT_EQ(classify_templates(always, g.get(), &a), digit);
        classify_templates(unweighted, g.get(), &u);
        classify_templates(never, g.get(), &n);
        EXPECT_FALSE(p.looked_again);
        EXPECT_TRUE(a.looked_again);
        EXPECT_FALSE(n.looked_again);
        // The two digits with the most votes before the second look, the number that the fixture's
        // settings put on the shortlist. They are taken from the plain result because the second
        // look may change the order of the two.
        const std::vector<int> shortlist = best_digits(p.votes, 2);
        for (int d = 0; d < 10; ++d) {
            // With weight 0 the votes are multiplied by 1 but still scaled to their old sum, and
            // that division can change the last bits. This is why they are compared with a
            // tolerance, while the votes that weren't looked at again have to be identical.
            EXPECT_NEAR(u.votes[d], p.votes[d], 1e-6f) << digit << ": " << d;
            EXPECT_EQ(n.votes[d], p.votes[d]) << digit << ": " << d;
            if (std::find(shortlist.begin(), shortlist.end(), d) == shortlist.end()) {
                // Digits outside the shortlist are not touched at all, so their votes are compared
                // exactly.
                EXPECT_EQ(a.votes[d], p.votes[d]) << digit << ": " << d;
            }
        }
        // Whatever passes from one of the two digits to the other, their common share of the votes
        // remains.
        EXPECT_NEAR(a.votes[shortlist[0]] + a.votes[shortlist[1]], p.votes[shortlist[0]] + p.votes[shortlist[1]],
                    1e-5f);
        // The report's nearest templates are the machine's.
        ASSERT_EQ(a.nearest.size(), p.nearest.size());
        for (std::size_t i = 0; i < a.nearest.size(); ++i) EXPECT_EQ(a.nearest[i].index, p.nearest[i].index);
    }
}

// The distance to a packed vector is the plain sum of squared differences
// at every length (the wide kernels work in blocks of 32 or 64 packed bytes
// and end on a partial block), by every kernel this processor runs, for the
// extreme values too, and for a query value that a packed vector can't hold.
TEST(Kernel, PackedDistanceIsThePlainSumAtEveryLength) {
    const auto kernels = nibble_distance_kernels();
    // The kernel without vector code must come first and be there on every processor. The wider
    // ones follow only where the processor can run them, so the list's length varies.
    ASSERT_STREQ(kernels.front().first, "plain");
    std::uint32_t seed = 12345;
    // A small generator with a constant seed, so each run tests the same values. The product wraps
    // around at 32 bits as unsigned arithmetic does, and the top byte is used because the low bits
    // of such a generator repeat quickly.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    // A packed byte holds two values, so 64 and 128 values fill blocks of 32 and 64 bytes exactly.
    // The neighbours 63, 65, 127 and 129 end just before and after a block, and odd lengths leave
    // the last byte half used.
    for (int dims : {1, 2, 3, 31, 63, 64, 65, 66, 127, 128, 129, 441, 1001}) {
        // Vectors of 0 and of 15 give the greatest difference that packed values can have in every
        // place. At 1001 values the sum is 1001 * 225 = 225225, more than 16 bits hold, so a
        // kernel that adds up in narrow lanes has to widen them in time.
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(dims), 0), fifteens(zeros.size(), 15), a(zeros.size()),
            b(zeros.size());
        for (int i = 0; i < dims; ++i)
            a[i] = static_cast<std::uint8_t>(next() % 16), b[i] = static_cast<std::uint8_t>(next() % 16);
        // The 200 stands in the last place, where the kernels handle their remainder. It is used
        // only on the query's side, because the packed side has four bits for a value.
        std::vector<std::uint8_t> big = a;
        big.back() = 200;
        const std::pair<const std::vector<std::uint8_t>*, const std::vector<std::uint8_t>*> cases[] = {
            {&a, &b}, {&b, &a}, {&zeros, &fifteens}, {&fifteens, &zeros}, {&a, &a}, {&big, &b}};
        for (const auto& [q, t] : cases) {
            // The distance over the unpacked bytes is the reference that each kernel is held to.
            const std::int32_t plain = byte_distance(q->data(), t->data(), dims);
            const std::vector<std::uint8_t> packed = pack_nibbles(t->data(), dims);
            EXPECT_EQ(nibble_distance(q->data(), packed.data(), dims), plain) << dims << " values";
            for (const auto& [name, distance] : kernels)
                EXPECT_EQ(distance(q->data(), packed.data(), dims), plain) << name << ", " << dims << " values";
        }
        // The distance to a vector of zeros is the sum of the squares. It is computed here by the
        // standard library, so this check doesn't depend on byte_distance being right.
        EXPECT_EQ(nibble_distance(a.data(), pack_nibbles(zeros.data(), dims).data(), dims),
                  std::inner_product(a.begin(), a.end(), a.begin(), 0));
    }
}

// The machine alone, without a second look: its decision, the order of the reported templates, and
// the answer made from the result have to fit together for each digit of the face.
TEST(Templates, LearnedDecisionAndNearestTemplatesInOrder) {
    const LearnedMachine learned = learn_fixture(false);
    const TemplateModel m{learned.machine, nullptr};
    for (int digit = 0; digit < 10; ++digit) {
        const ImagePtr g(fixture_glyph(digit, 5, {-3, 0.1, 1, 0}));
        TemplateResult r;
        EXPECT_EQ(classify_templates(m, g.get(), &r), digit);
        // An ASSERT, because the next lines read the first element and compare neighbours in the
        // list.
        ASSERT_EQ(r.nearest.size(), static_cast<std::size_t>(TEMPLATE_REPORTED));
        EXPECT_EQ(r.nearest[0].digit, digit);
        // Starts at 1 so that each entry has one before it. Equal distances are allowed.
        for (std::size_t i = 1; i < r.nearest.size(); ++i) EXPECT_LE(r.nearest[i - 1].distance, r.nearest[i].distance);
        EXPECT_NEAR(std::accumulate(std::begin(r.votes), std::end(r.votes), 0.0f), 1.0f, 1e-5f);
        EXPECT_EQ(template_answer(r).digit, digit);
    }
    const ImagePtr empty(image_from({"xx"}));
    TemplateResult r;
    // A glyph without ink has no features, so there is no decision and the result is -1.
    EXPECT_EQ(classify_templates(m, empty.get(), &r), -1);
}

TEST(ModelFiles, RebuiltFromTheSameDataTheSameBytes) {
    TempDir dir;
    // The two fixtures are learned independently of each other from the same glyphs. Any
    // dependence on memory addresses, uninitialised bytes or the order of a hash table would show
    // as a difference between their files.
    const FixtureTemplates a, b;
    const FixtureDeficiencies c = learn_fixture_deficiencies(), d = learn_fixture_deficiencies();
    const std::string ta = (dir.path() / "ta.dat").string(), tb = (dir.path() / "tb.dat").string();
    const std::string da = (dir.path() / "da.dat").string(), db = (dir.path() / "db.dat").string();
    ASSERT_TRUE(save_template_model(ta.c_str(), a.learned.machine, a.rerank()));
    ASSERT_TRUE(save_template_model(tb.c_str(), b.learned.machine, b.rerank()));
    ASSERT_TRUE(save_deficiency_model(da.c_str(), c.mean, c.scale, c.learned.machine));
    ASSERT_TRUE(save_deficiency_model(db.c_str(), d.mean, d.scale, d.learned.machine));
    // Whole files are compared, so the padding between the arrays and the checksum have to agree
    // as well as the numbers.
    EXPECT_EQ(testing_support::read_file(ta), testing_support::read_file(tb));
    EXPECT_EQ(testing_support::read_file(da), testing_support::read_file(db));
    // Nothing but the two models is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST(ModelFiles, WideChecksumIsThePlainOneAtEveryLengthAndPlace) {
    // The wide version may be called only where the processor has the instructions for it, so
    // elsewhere the test is skipped and not failed.
    if (!modelfile::checksum_wide_runs()) GTEST_SKIP() << "this processor has no wide vector code";
    std::uint32_t seed = 777;
    // The 64 bytes beyond 1 MiB make room for the shifted starts: the longest run begins at most
    // at byte 33 and still ends inside the buffer.
    std::vector<unsigned char> bytes((std::size_t{1} << 20) + 64);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
    // Lengths about the hash's stripes and blocks; starts off any alignment.
    for (std::size_t size : {0, 1, 3, 16, 17, 128, 129, 240, 241, 1023, 1024, 1025, 4096, 65537, 1 << 20})
        for (std::size_t at : {0, 1, 7, 33}) {
            const unsigned char* p = bytes.data() + at;
            EXPECT_EQ(modelfile::checksum_wide(p, size), modelfile::checksum_plain(p, size)) << size << " at " << at;
            // The general function may use either version, and must give the same sum whichever it
            // uses; otherwise a file written on one machine would be refused on another.
            EXPECT_EQ(modelfile::checksum(p, size), modelfile::checksum_plain(p, size)) << size << " at " << at;
        }
    // Every byte counts.
    const std::uint64_t whole = modelfile::checksum(bytes.data(), 4096);
    // One bit of the last byte summed is changed. A version that dropped the end of its input
    // would give the old sum.
    bytes[4095] ^= 0x80;
    EXPECT_NE(modelfile::checksum(bytes.data(), 4096), whole);
}

TEST(ModelFiles, RoundTripAndRefuseDamagedFiles) {
    TempDir dir;
    const FixtureTemplates fixture;
    const LearnedMachine& t = fixture.learned;
    // The trigger and the weight differ from the fixture's defaults, so the comparison after
    // loading shows that the settings come from the file.
    const TemplateRerank rerank = fixture.rerank(0.1f, 3);
    const FixtureDeficiencies d = learn_fixture_deficiencies();
    const std::string tp = (dir.path() / "t.dat").string(), dp = (dir.path() / "d.dat").string();
    ASSERT_TRUE(save_template_model(tp.c_str(), t.machine, rerank));
    ASSERT_TRUE(save_deficiency_model(dp.c_str(), d.mean, d.scale, d.learned.machine));
    TemplateModel t2;
    DeficiencyModel d2;
    std::string error;
    ASSERT_TRUE(load_template_model(tp.c_str(), &t2, &error)) << error;
    ASSERT_TRUE(load_deficiency_model(dp.c_str(), &d2, &error)) << error;
    EXPECT_TRUE(std::ranges::equal(t2.machine.vectors, t.machine.vectors));
    EXPECT_TRUE(std::ranges::equal(t2.machine.digits, t.machine.digits));
    EXPECT_TRUE(std::ranges::equal(t2.machine.coef, t.machine.coef));
    EXPECT_TRUE(std::ranges::equal(t2.rerank.shapes, fixture.shapes));
    // The settings are stored as raw binary values and not as text, so the floats have to come
    // back exactly and can be compared without a tolerance.
    EXPECT_EQ(
        std::tuple(t2.rerank.window, t2.rerank.per_digit, t2.rerank.shortlist, t2.rerank.trigger, t2.rerank.weight),
        std::tuple(rerank.window, rerank.per_digit, rerank.shortlist, rerank.trigger, rerank.weight));
    EXPECT_TRUE(std::ranges::equal(d2.machine.vectors, d.learned.machine.vectors));
    EXPECT_TRUE(std::ranges::equal(d2.mean, d.mean));
    EXPECT_TRUE(std::ranges::equal(d2.scale, d.scale));
    // The loaded models outlive the reading and classify as the ones they were saved from.
    const ImagePtr g(fixture_glyph(7, 4, {}));
    TemplateResult tr, tr2;
    DeficiencyReport dr, dr2;
    EXPECT_EQ(classify_templates(t2, g.get(), &tr2),
              classify_templates(TemplateModel{t.machine, nullptr, rerank}, g.get(), &tr));
    // The votes are compared bit for bit, not just the winning digit: loaded and original models
    // hold the same numbers and must compute the same from them.
    EXPECT_TRUE(std::equal(std::begin(tr.votes), std::end(tr.votes), std::begin(tr2.votes)));
    EXPECT_EQ(classify_deficiencies(d2, g.get(), &dr2),
              classify_deficiencies(DeficiencyModel{d.mean, d.scale, d.learned.machine, nullptr}, g.get(), &dr));

    // Models whose checksum holds but whose numbers don't: not a number, infinite, a digit out of range.
    std::vector<float> coef(t.machine.coef.begin(), t.machine.coef.end());
    // Each bad value goes into a copy of the array, and that into a copy of the machine. The
    // learned machine stays intact for the cases that follow.
    coef[3] = std::nanf("");
    KernelMachine nan_coef = t.machine;
    nan_coef.coef = coef;
    std::vector<float> scale = d.scale;
    scale[1] = std::numeric_limits<float>::infinity();
    std::vector<unsigned char> digits(t.machine.digits.begin(), t.machine.digits.end());
    // Digits run from 0 to 9, so 10 is the first value out of range. Used as an index into the ten
    // votes it would point just behind them.
    digits.back() = 10;
    KernelMachine bad_digit = t.machine;
    bad_digit.digits = digits;
    KernelMachine zero_gamma = t.machine;
    zero_gamma.gamma = 0;
    // Saving these must succeed: the files get a valid sum around bad numbers, so the loader's
    // check of the values is what has to refuse them.
    ASSERT_TRUE(save_template_model((dir.path() / "nan.dat").c_str(), nan_coef, rerank));
    ASSERT_TRUE(save_template_model((dir.path() / "digit.dat").c_str(), bad_digit, rerank));
    ASSERT_TRUE(save_template_model((dir.path() / "gamma.dat").c_str(), zero_gamma, rerank));
    // The second look's settings and shapes: the trainer can't write them
    // wrong, so the bytes of a good file are changed and summed anew.
    const std::string good = testing_support::read_file(tp);
    // The file without its sum. The lambdas below start from this copy each time, so each file
    // they make has a single change.
    const std::string body = good.substr(0, good.size() - sizeof(std::uint64_t));
    const auto resummed = [&](const char* name, std::size_t at, auto value) {
        std::string b = body;
        // As many bytes are overwritten as the value's type has: four for an int32 or a float,
        // eight for the array that replaces the magic. The window, for example, is at byte 20,
        // after 8 bytes of magic and three fields of 4.
        std::memcpy(b.data() + at, &value, sizeof value);
        modelfile::Writer w;
        w.raw(b.data(), b.size());
        const std::string path = (dir.path() / name).string();
        // Writer::save appends a new checksum to the bytes, so the changed body passes the sum and
        // its contents are judged.
        EXPECT_TRUE(w.save(path.c_str()));
        return path;
    };
    // After the magic, dims, count and kernel width: window, templates per digit, shortlist, trigger, weight.
    constexpr std::size_t kWindow = 20, kPerDigit = 24, kShortlist = 28, kTrigger = 32, kWeight = 36;
    // Cuts bytes off the end of the body, where the shapes lie, and sums the rest anew. A cut of 1
    // leaves the last shape incomplete; a cut of all the shapes' bytes removes them.
    const auto shorter = [&](const char* name, std::size_t cut) {
        modelfile::Writer w;
        w.raw(body.data(), body.size() - cut);
        const std::string path = (dir.path() / name).string();
        EXPECT_TRUE(w.save(path.c_str()));
        return path;
    };
    ASSERT_TRUE(save_deficiency_model((dir.path() / "inf.dat").c_str(), d.mean, scale, d.learned.machine));

    // Damaged bytes: a flipped bit, cut short, grown, empty.
    const std::string bytes = testing_support::read_file(tp);
    std::string flipped = bytes;
    // Here the old sum is kept on purpose, so this file has to fail as damaged and not for its
    // contents.
    flipped[bytes.size() / 2] ^= 1;
    // A sparse file past the bound: refused before a byte of it is read.
    const std::string huge = dir.write("huge.dat", bytes).string();
    // Resizing only sets the length, so on most file systems it takes no space. 1 GiB is 16 times
    // the 64 MiB that a model may have.
    fs::resize_file(huge, (std::uintmax_t{1} << 30));
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    // The paths are computed while the array is set up, so all the files exist before the first
    // one is loaded. The bounds are tested just outside: a window of 4 where 3 is the widest,
    // shortlists of 1 and 11 where 2 to 10 digits make sense, one template more than there are.
    const Case cases[] = {
        {"not a number", (dir.path() / "nan.dat").string(), "is not a template model"},
        {"digit out of range", (dir.path() / "digit.dat").string(), "is not a template model"},
        {"no kernel width", (dir.path() / "gamma.dat").string(), "is not a template model"},
        {"window too wide", resummed("window.dat", kWindow, std::int32_t{kMaxWarp + 1}), "is not a template model"},
        {"negative window", resummed("window-.dat", kWindow, std::int32_t{-1}), "is not a template model"},
        {"more templates per digit than templates",
         resummed("per-digit.dat", kPerDigit, std::int32_t{t.machine.count() + 1}), "is not a template model"},
        {"shortlist of one", resummed("shortlist1.dat", kShortlist, std::int32_t{1}), "is not a template model"},
        {"shortlist of eleven", resummed("shortlist11.dat", kShortlist, std::int32_t{11}), "is not a template model"},
        {"trigger not a number", resummed("trigger.dat", kTrigger, std::nanf("")), "is not a template model"},
        {"trigger above 1", resummed("trigger2.dat", kTrigger, 1.5f), "is not a template model"},
        {"negative weight", resummed("weight.dat", kWeight, -1.0f), "is not a template model"},
        {"infinite weight", resummed("weight-inf.dat", kWeight, std::numeric_limits<float>::infinity()),
         "is not a template model"},
        {"shapes cut short", shorter("shapes.dat", 1), "is not a template model"},
        {"no shapes", shorter("no-shapes.dat", fixture.shapes.size()), "is not a template model"},
        {"the former format", resummed("former.dat", 0, std::array<char, 8>{'Z', 'T', 'M', 'P', 'L', '0', '0', '3'}),
         "is not a template model"},
        {"deficiency model", dp, "is not a template model"},
        {"flipped bit", dir.write("flipped.dat", flipped).string(), "damaged"},
        {"short", dir.write("short.dat", bytes.substr(0, bytes.size() - 1)).string(), "damaged"},
        {"long", dir.write("long.dat", bytes + "x").string(), "damaged"},
        {"empty", dir.write("empty.dat", "").string(), "damaged"},
        {"missing", (dir.path() / "none.dat").string(), "can't read"},
        {"too large", huge, "is too large for a model"},
        {"folder", dir.path().string(), "can't read"},
    };
    for (const Case& c : cases) {
        TemplateModel m;
        // Cleared for each case, so that the message of the case before can't satisfy the checks
        // below.
        error.clear();
        EXPECT_FALSE(load_template_model(c.path.c_str(), &m, &error)) << c.name;
        // The message must name the file, so that a user with several models knows which one was
        // refused.
        EXPECT_NE(error.find(c.path), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    DeficiencyModel m;
    EXPECT_FALSE(load_deficiency_model((dir.path() / "inf.dat").c_str(), &m, &error));
    EXPECT_NE(error.find("is not a deficiency model"), std::string::npos) << error;
    // The loaders must tell the two kinds of model apart: a sound template file is no deficiency
    // model, just as the case above tries a deficiency file as templates.
    EXPECT_FALSE(load_deficiency_model(tp.c_str(), &m, &error));

    // A model of an earlier version, summed the former way, still reads and decides alike.
    std::string former = body;
    // The same body with the sum computed in the earlier way and appended. Only the checksum
    // differs from the file that t2 was loaded from, which is why the votes must be identical.
    const std::uint64_t sum = modelfile::former_checksum(body.data(), body.size());
    former.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    TemplateModel earlier;
    ASSERT_TRUE(load_template_model(dir.write("former-sum.dat", former).c_str(), &earlier, &error)) << error;
    TemplateResult er, nr;
    EXPECT_EQ(classify_templates(earlier, g.get(), &er), classify_templates(t2, g.get(), &nr));
    EXPECT_TRUE(std::equal(std::begin(er.votes), std::end(er.votes), std::begin(nr.votes)));
}

// Scores of any size are turned into shares of their sum, and the greatest share is the
// confidence.
TEST(Answers, ScoresGiveDigitConfidenceAndRunnerUp) {
    struct Case {
        const char* name;
        std::array<float, 10> scores;
        int digit, runner_up;
        float confidence;
    };
    const float nan = std::nanf("");
    // With scores of 1 and 3 the confidence is 3 / 4 = 0.75. The -4 counts as 0 and doesn't reduce
    // the sum, so 1 and 1 give 0.5 each. A single digit with a score has no runner-up. One value
    // that is not a number makes the whole answer void, even though digit 9 has a score.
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
        // The shares add up to 1 when there is an answer and are all 0 when there is none.
        EXPECT_NEAR(sum, c.digit < 0 ? 0.0f : 1.0f, 1e-6f) << c.name;
    }
}

// The profile answer decides as zelk's search does, on made-up databases
// around one glyph's own code.
TEST(Answers, ProfileAnswerDecidesAsTheDatabaseSearch) {
    const ImagePtr g(image_from(scaled(kSeven, 4)));
    int code[PROFILE_FLAGS];
    // The code of the glyph itself is the starting point for the databases, so the distance of
    // every entry is known without measuring other glyphs.
    ASSERT_EQ(profile_code(g.get(), code), 0);
    // One database line: the digit, a space and the flags as 0 or 1. The first `flipped` flags are
    // inverted, so the entry differs from the glyph's code in exactly that many places. line(7, 2)
    // is a seven at distance 2.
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
    // In the second case two entries for 2 and one for 9 lie at distance 1, so the vote goes to 2.
    // In the third a single entry at distance 1 beats four at distance 2. With 4 and 7 both at
    // distance 0 there is no decision, and 4 is still named as the runner-up.
    const Case cases[] = {
        {"single nearest", line(4, 0) + line(7, 1) + line(1, 5), 4, 7},
        {"vote at the smallest distance", line(2, 1) + line(2, 1) + line(9, 1) + line(9, 3), 2, 9},
        {"one nearest outweighs many farther", line(7, 2) + line(7, 2) + line(7, 2) + line(7, 2) + line(1, 1), 1, 7},
        {"draw", line(4, 0) + line(7, 0), -1, 4},
        {"empty", "", -1, -1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const fs::path p = dir.write("prof.db", c.db);
        std::FILE* f = std::fopen(p.c_str(), "r");
        ASSERT_NE(f, nullptr);
        // The database is shared by the whole program, so each load has to replace the entries of
        // the case before. The empty case at the end would otherwise find the two entries of the
        // draw.
        load_database(f);
        std::fclose(f);
        const MethodAnswer a = profile_answer(g.get());
        EXPECT_EQ(a.digit, c.digit) << c.name;
        EXPECT_EQ(a.runner_up, c.runner_up) << c.name;
        // The search is asked only when there are entries to search. The two must agree on a draw
        // too, where both give -1.
        if (DBSIZE > 0) {
            EXPECT_EQ(a.digit, search_db(code)) << c.name;
        }
        // Without a digit the runner-up may be -1, which is no index into the scores.
        if (a.digit >= 0) {
            EXPECT_GT(a.confidence, a.scores[static_cast<std::size_t>(a.runner_up)]) << c.name;
        }
    }
}

namespace {

// An answer that gives `digit` the probability p and spreads the rest evenly.
MethodAnswer sure_of(int digit, float p) {
    std::array<float, 10> scores;
    // The nine other digits share the rest equally: sure_of(3, 0.7) gives each of them 0.3 / 9,
    // about 0.033. The scores add up to 1 already, so the confidence of the answer is p, and the
    // digit leads as long as p is above 0.1.
    scores.fill((1.0f - p) / 9.0f);
    scores[static_cast<std::size_t>(digit)] = p;
    return answer_of_scores(scores);
}

}  // namespace

// Each method errs on its own third of the cases, the more unsure when it
// errs: together they answer every case, and the learned weights find that.
// On a case where one method is always right and the others are noise, the
// combination keeps all of its answers; where the methods learned from are
// wrong more often than right, the best of them is kept.
TEST(Combination, NeverWorseThanItsBestMemberOnWhatItLearnedFrom) {
    struct Case {
        const char* name;
        std::function<MethodAnswers(int i, int truth)> answers;
        int least_right;  // of 30
    };
    const Case cases[] = {
        {"errors apart",
         [](int i, int truth) {
             // Case i is answered wrongly by method i % 3 at 0.6 and rightly by the other two at
             // 0.9. Each method is thus right in 20 cases of 30, while a combination that listens
             // to the surer majority gets all 30.
             MethodAnswers a;
             for (int m = 0; m < METHODS; ++m)
                 a.answer[m] = i % 3 == m ? sure_of((truth + 1) % 10, 0.6f) : sure_of(truth, 0.9f);
             return a;
         },
         30},
        {"one right, two noise",
         [](int i, int truth) {
             // The truth is i % 10. (i * 7) % 10 equals it only when i is a multiple of 5, in 6
             // cases of 30, and (i * 3 + 1) % 10 never does. Both are given at 0.99, so trusting
             // the stated confidence would drown the right answers at 0.5.
             MethodAnswers a;
             a.answer[PROFILES] = sure_of((i * 7) % 10, 0.99f);
             a.answer[DEFICIENCIES] = sure_of((i * 3 + 1) % 10, 0.99f);
             a.answer[TEMPLATES] = sure_of(truth, 0.5f);
             return a;
         },
         30},
        {"all three mostly wrong",
         [](int i, int truth) {
             // Method m is right when i is a multiple of m + 3, and also when i + m is a multiple
             // of 10, where the wrong formula meets the truth. For m = 0 these are 10 cases and
             // two more, i = 10 and 20: 12 of 30, the best of the three.
             MethodAnswers a;
             for (int m = 0; m < METHODS; ++m)
                 a.answer[m] = sure_of(i % (m + 3) == 0 ? truth : (truth + i + m) % 10, 0.7f);
             return a;
         },
         10},
    };
    for (const Case& c : cases) {
        std::vector<MethodAnswers> answers;
        std::vector<int> truth;
        for (int i = 0; i < 30; ++i) {
            truth.push_back(i % 10);
            answers.push_back(c.answers(i, i % 10));
        }
        // Both ways of learning are held to the same demands, and the name of the learner goes
        // into the failure message.
        for (const auto& [learner, w] : {std::pair{"regression", learn_combination(answers, truth)},
                                         std::pair{"product", learn_product_combination(answers, truth)}}) {
            int best_member = 0, combined = 0;
            for (int m = 0; m < METHODS; ++m) {
                int right = 0;
                for (std::size_t i = 0; i < answers.size(); ++i) right += answers[i].answer[m].digit == truth[i];
                best_member = std::max(best_member, right);
            }
            for (std::size_t i = 0; i < answers.size(); ++i)
                combined += combine_answers(w, answers[i]).digit == truth[i];
            // This is measured on the very cases that were learned from, so it is a property of
            // the learning and no estimate for new glyphs. In the last group the best member's 12
            // right answers ask for more than the fixed floor of 10.
            EXPECT_GE(combined, best_member) << c.name << ", " << learner;
            EXPECT_GE(combined, c.least_right) << c.name << ", " << learner;
        }
    }
    // Without any scores there is nothing to combine, and the answer must be -1 and not digit 0.
    EXPECT_EQ(combine_answers(CombinationWeights{}, MethodAnswers{}).digit, -1);
}

// A method alone at power 1 answers what it answers by itself; a method
// without scores weighs nothing; the product of powers favours the method
// of the greater power.
TEST(Combination, ProductOfPowers) {
    // The profiles are left without an answer on purpose; the two other methods disagree, 3 at 0.7
    // against 5 at 0.8.
    MethodAnswers a;
    a.answer[TEMPLATES] = sure_of(3, 0.7f);
    a.answer[DEFICIENCIES] = sure_of(5, 0.8f);
    // The powers are given in the order profiles, deficiencies, templates. A power of 0 turns a
    // method's scores into a constant 1, which leaves the templates alone.
    const MethodAnswer alone = combine_answers(product_combination({0, 0, 1}), a);
    EXPECT_EQ(alone.digit, 3);
    EXPECT_EQ(alone.runner_up, a.answer[TEMPLATES].runner_up);
    for (std::size_t d = 0; d < 10; ++d) EXPECT_NEAR(alone.scores[d], a.answer[TEMPLATES].scores[d], 1e-5) << d;
    EXPECT_EQ(combine_answers(product_combination({1, 0, 0}), a).digit, -1);  // the profiles have no answer
    // With the deficiencies squared, digit 5 gets 0.8 * 0.8 * 0.033, about 0.021, and digit 3 gets
    // 0.022 * 0.022 * 0.7, about 0.0003. With the templates squared instead, digit 3 gets 0.022 *
    // 0.49, about 0.011, against 0.0009 for digit 5.
    EXPECT_EQ(combine_answers(product_combination({0, 2, 1}), a).digit, 5);
    EXPECT_EQ(combine_answers(product_combination({0, 1, 2}), a).digit, 3);
}

// Cases whose methods are wrong in a fixed share at each confidence: the
// learned confidence says how often the combined answer is right, learning
// twice gives the same weights, and reordered cases nearly the same.
TEST(Combination, LearnedConfidenceIsCalibratedAndLearningDeterministic) {
    std::vector<MethodAnswers> cases;
    std::vector<int> truth;
    std::uint32_t state = 12345;
    // The generator's lowest 8 bits are dropped, since they repeat after few steps; the remainders
    // by 10 and by 9 are taken from the 24 bits above them.
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < 4000; ++i) {
        const int digit = i % 10;
        MethodAnswers a;
        // The templates say 0.6 and are right 9 times in 10; the
        // deficiencies say 0.9 and are right 7 times in 10.
        a.answer[TEMPLATES] = sure_of(next() % 10 < 9 ? digit : (digit + 1 + next() % 9) % 10, 0.6f);
        // The wrong digit is the true one plus 1 to 9, modulo 10, and so can't be the true one by
        // chance: digit 7 with a draw of 4 gives 12 % 10 = 2. The stated 0.9 is misleading on
        // purpose, so the learning has to find out from the cases which method to trust.
        a.answer[DEFICIENCIES] = sure_of(next() % 10 < 7 ? digit : (digit + 1 + next() % 9) % 10, 0.9f);
        cases.push_back(a);
        truth.push_back(digit);
    }
    const CombinationWeights w = learn_combination(cases, truth);
    // Both right in 63 cases of 100, both wrong alike in 0.3: when they
    // agree, the answer is right 99.5 times in 100.
    double agree_confidence = 0, agree = 0, right = 0, expected = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MethodAnswer c = combine_answers(w, cases[i]);
        right += c.digit == truth[i];
        // The sum of the confidences is the number of right answers that they promise; divided by
        // the real number it should be close to 1.
        expected += c.confidence;
        if (cases[i].answer[TEMPLATES].digit == cases[i].answer[DEFICIENCIES].digit) {
            agree_confidence += c.confidence;
            ++agree;
        }
    }
    EXPECT_NEAR(expected / right, 1.0, 0.02);  // as many right answers as the confidences promise
    // Neither method reaches this alone, at 0.9 and 0.7. The confidence has to come from the
    // agreement of the two, where chance would rarely let both err towards the same digit.
    EXPECT_GT(agree_confidence / agree, 0.99);
    const CombinationWeights again = learn_combination(cases, truth);
    // Compared exactly: learning on the same cases must go through the same steps, with no random
    // start.
    EXPECT_EQ(again.weight, w.weight);
    EXPECT_EQ(again.bias, w.bias);
}

// A method that says 0.6 and is right 9 times in 10, alone: calibrated, it
// answers as before with a confidence near 0.9.
TEST(Combination, CalibratedMethodKeepsItsAnswers) {
    std::vector<MethodAnswers> cases;
    std::vector<int> truth;
    for (int i = 0; i < 1000; ++i) {
        const int digit = i % 10;
        MethodAnswers a;
        // Every digit 3 is answered as 4, which makes 100 errors in 1000 cases. The method is
        // right in 900, so its confidence of 0.6 is too low and should become about 0.9 on
        // average.
        a.answer[TEMPLATES] = sure_of(i % 10 == 3 ? (digit + 1) % 10 : digit, 0.6f);
        cases.push_back(a);
        truth.push_back(digit);
    }
    const CombinationWeights w = calibrated_method(TEMPLATES, cases, truth);
    double confidence = 0;
    for (const MethodAnswers& a : cases) {
        const MethodAnswer c = combine_answers(w, a);
        // Calibration may change how sure the method is but not which digit it gives, not even for
        // the cases that are wrong.
        EXPECT_EQ(c.digit, a.answer[TEMPLATES].digit);
        confidence += c.confidence;
    }
    EXPECT_NEAR(confidence / static_cast<double>(cases.size()), 0.9, 0.01);
    EXPECT_EQ(calibrated_method(TEMPLATES, cases, truth).weight, w.weight);
}

TEST(Combination, WeightsFileRoundTripAndRefusals) {
    TempDir dir;
    // Each digit has 30 weights, ten for each method in the order profiles, deficiencies,
    // templates. The powers of a product stand where a method's score for a digit meets that digit
    // itself, so digit 3 has 0.125 in place 3 of the profiles.
    CombinationWeights w = product_combination({0.125f, 0.75f, 2.0f});
    // Index 7 is the profiles' score for digit 7, and index 29 the very last one, the templates'
    // score for digit 9. A negative value, a very small one and a bias make sure that more than
    // the plain product form is written.
    w.weight[3][7] = -1.2345f;
    w.weight[9][29] = 1e-4f;
    w.bias[4] = 0.5f;
    const std::string p = (dir.path() / "c.txt").string();
    ASSERT_TRUE(save_combination(p.c_str(), w));
    // Starts with other weights than those saved, so the comparison can't succeed by accident if
    // loading changes nothing.
    CombinationWeights back = product_combination({0, 0, 0});
    std::string error;
    ASSERT_TRUE(load_combination(p.c_str(), &back, &error)) << error;
    // The file is text, yet the floats must be the same bits again, so the numbers have to be
    // written with enough digits.
    EXPECT_EQ(back.weight, w.weight);
    EXPECT_EQ(back.bias, w.bias);
    std::ifstream in(p);
    // The extra parentheres around the first argument keep the compiler from reading this line as
    // the declaration of a function.
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("\ndigit 3 profiles 0 0 0 0.125 0 0 0 -1.2345 0 0\n"), std::string::npos) << saved;

    // The first form: the powers of a product.
    const std::string v1 =
        dir.write("v1.txt", "zelk combination 1\nprofiles 0.25\ndeficiencies 0.5\ntemplates 2\n").string();
    ASSERT_TRUE(load_combination(v1.c_str(), &back, &error)) << error;
    // Loading the first form must give the full set of weights that the powers stand for, with
    // nothing left over from the file loaded before.
    EXPECT_EQ(back.weight, product_combination({0.25f, 0.5f, 2.0f}).weight);

    // A valid second form with one line changed.
    auto with = [&saved](const std::string& from, const std::string& to) {
        // Works on a copy of the good file and replaces the first place where the text occurs; an
        // empty replacement removes the line. All the rest stays valid, so the one change is what
        // the loader has to object to.
        std::string t = saved;
        const auto at = t.find(from);
        return at == std::string::npos ? std::string("no such line") : t.replace(at, from.size(), to);
    };
    const std::string bias0 = "digit 0 bias 0\n";
    // Some of these are close to valid. Version 12 begins like version 1, so comparing only the
    // start of the header would accept it, and 1001 lies just above the greatest weight. The text
    // with a zero byte is built with its length of 16, since a plain C string would end at the
    // zero.
    const std::pair<const char*, std::string> bad[] = {
        {"not a number", "zelk combination 1\nprofiles nan\ndeficiencies 1\ntemplates 1\n"},
        {"infinite", "zelk combination 1\nprofiles 1\ndeficiencies inf\ntemplates 1\n"},
        {"negative power", "zelk combination 1\nprofiles 1\ndeficiencies 1\ntemplates -1\n"},
        {"missing method", "zelk combination 1\nprofiles 1\ndeficiencies 1\n"},
        {"twice", "zelk combination 1\nprofiles 1\nprofiles 1\ndeficiencies 1\ntemplates 1\n"},
        {"unknown method", "zelk combination 1\nprofiles 1\ndeficiencies 1\ntemplates 1\nguess 1\n"},
        {"trailing text", "zelk combination 1\nprofiles 1x\ndeficiencies 1\ntemplates 1\n"},
        {"no header", "profiles 1\ndeficiencies 1\ntemplates 1\n"},
        {"header of another version", "zelk combination 12\nprofiles 1\ndeficiencies 1\ntemplates 1\n"},
        {"empty", ""},
        {"bias missing", with(bias0, "")},
        {"bias twice", with(bias0, bias0 + bias0)},
        {"weight not a number", with(bias0, "digit 0 bias nan\n")},
        {"weight too large", with(bias0, "digit 0 bias 1001\n")},
        {"digit out of range", with(bias0, "digit 10 bias 0\n")},
        {"nine weights",
         with("digit 3 profiles 0 0 0 0.125 0 0 0 -1.2345 0 0", "digit 3 profiles 0 0 0 0.125 0 0 0 -1.2345 0")},
        {"eleven weights",
         with("digit 3 profiles 0 0 0 0.125 0 0 0 -1.2345 0 0", "digit 3 profiles 0 0 0 0.125 0 0 0 -1.2345 0 0 0")},
        {"unknown method's weights", with("digit 3 profiles", "digit 3 guesses")},
        {"cut short", saved.substr(0, saved.size() / 2)},
        {"a zero byte", with(bias0, std::string("digit 0 bias 0\0\n", 16))},
    };
    for (const auto& [name, text] : bad) {
        const std::string f = dir.write("bad.txt", text).string();
        EXPECT_FALSE(load_combination(f.c_str(), &back, &error)) << name;
        // Every bad file gets the same message, unlike a file that can't be read at all, which is
        // tried after the loop.
        EXPECT_NE(error.find("is not a combination weights file"), std::string::npos) << name << ": " << error;
    }
    EXPECT_FALSE(load_combination((dir.path() / "none.txt").c_str(), &back, &error));
    EXPECT_NE(error.find("can't read"), std::string::npos) << error;
}

TEST(Combination, RejectThresholdHoldsTheErrorRate) {
    // Confidences 0.99 .. 0.50 in steps of 0.01; the answers at 0.80 and 0.60 are wrong.
    std::vector<MethodAnswer> answers;
    std::vector<int> truth;
    for (int i = 0; i < 50; ++i) {
        // Case i has the confidence 0.99 - i / 100, so the answers come sorted from sure to
        // unsure. Case 19 is at 0.80 and case 39 at 0.60.
        const float c = 0.99f - 0.01f * static_cast<float>(i);
        const bool wrong = i == 19 || i == 39;
        // The truth is 3 throughout, so an answer of 4 is an error. With a confidence of 0.5 or
        // more the named digit is well ahead of the nine others.
        answers.push_back(sure_of(wrong ? 4 : 3, c));
        truth.push_back(3);
    }
    struct Case {
        double per_1000;
        float threshold;
    };
    // One error in 30 is broken at the 20th answer (1 in 20), holds again from the 30th, and is
    // broken for good by the second error (2 in 40). The search must therefore go on past a point
    // where the rate is too high, to find the lowest threshold that holds: case 38, the last
    // before that error.
    const Case cases[] = {
        {0, answers[18].confidence},            // just above the first error
        {1000.0 / 30, answers[38].confidence},  // one in 30: from the 30th answer on, up to the second error
        {1000.0 / 25, answers[49].confidence},  // two in 50: everything
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(reject_threshold(answers, truth, c.per_1000), c.threshold) << c.per_1000;
    // The only answer is wrong and no error is allowed. The threshold has to lie above 1, which no
    // confidence reaches, so that everything is rejected.
    EXPECT_GT(reject_threshold({sure_of(1, 0.9f)}, {2}, 0), 1.0f);  // nothing can be answered
}

// Runs the shipped models on real digits, where the training data is installed; without it the
// test is skipped and not failed.
TEST(ShippedModels, RecognizeHandwrittenValidationDigits) {
    if (!testing_support::training_digits_present()) GTEST_SKIP() << testing_support::training_digits_absent();
    TemplateModel t;
    DeficiencyModel d;
    std::string error;
    ASSERT_TRUE(load_template_model(ZELK_SOURCE "/data/templates.dat", &t, &error)) << error;
    ASSERT_TRUE(load_deficiency_model(ZELK_SOURCE "/data/deficiency.dat", &d, &error)) << error;
    int right_t = 0, right_d = 0, total = 0;
    std::fflush(stderr);
    // Twenty files for each of the ten digits, so that no digit weighs more than another in the
    // counts.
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
            // The answers are made from the reports alone and must name the same digit as the
            // classification, with a runner-up that differs from it and a confidence above 0 and
            // up to 1.
            EXPECT_EQ(a.digit, decided) << path;
            EXPECT_NE(a.runner_up, a.digit) << path;
            EXPECT_GT(a.confidence, 0.0f) << path;
            EXPECT_LE(a.confidence, 1.0f) << path;
        }
    }
    // The floors below are counts, not shares, so they mean something only if all 200 digits were
    // read.
    ASSERT_EQ(total, 200);
    // The trainer measures the whole validation split; these are its first 200 files.
    EXPECT_GE(right_t, 190) << right_t << " of " << total;
    // The floors are 95 in 100 for the templates and 85 in 100 for the deficiencies, which see
    // less of a glyph's form.
    EXPECT_GE(right_d, 170) << right_d << " of " << total;
}
