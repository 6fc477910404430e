// The glyph kind model: its file, its answers on lines of text, its learning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "checksum.h"
#include "glyph_kinds.h"
#include "image.h"
#include "render_text.h"
#include "scan.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// ZELK_SOURCE has to be a string literal given by the build: the compiler joins it to the path
// beside it, which wouldn't work with a variable.
const std::string kModel = ZELK_SOURCE "/data/kinds.dat";
// Faces of the kind model's training (methods/faces-train.txt).
const std::string kFonts = "/usr/share/fonts/truetype/";
// The paths are absolute, and two of the tests below depend on these faces being installed there:
// the one that renders text and the one that runs the trainer.
const std::vector<std::string> kTrainingFaces = {kFonts + "dejavu/DejaVuSans.ttf",
                                                 kFonts + "liberation2/LiberationSerif-Regular.ttf"};

// The shipped model, read from disk once on the first call and shared by the tests after that. The
// expectation runs at every call, so a failed load is reported in each test that uses the model
// and not only in the first one.
const KindModel& shipped() {
    static KindModel model;
    // The model is declared before this flag because the lambda fills it while the flag is being
    // initialised. Both are static, so the lambda needs no capture.
    static const bool loaded = [] {
        std::string error;
        return load_kind_model(kModel.c_str(), &model, &error);
    }();
    EXPECT_TRUE(loaded);
    return model;
}

// The kind of each character of the line: that of the glyph whose columns
// overlap the character's ink most.
std::vector<KindGuess> kinds_of_line(const TextPicture& pic) {
    ImagePtr grey(newimage(pic.rows, pic.cols));
    // The picture keeps its rows one after another in a single block, while an Image is reached by
    // row pointers, so each row is copied on its own. The offset is computed in size_t.
    for (int r = 0; r < pic.rows; ++r)
        std::memcpy(grey->data[r], pic.grey.data() + static_cast<std::size_t>(r) * pic.cols, static_cast<std::size_t>(pic.cols));
    ImagePtr ink = binarize_scan(grey.get());
    const GlyphMap map = find_glyphs(ink.get());
    const std::vector<Glyph> glyphs = glyphs_and_marks(map);
    // boxes[i] belongs to glyphs[i]; the index found by the overlap search below is used for both.
    std::vector<GlyphBox> boxes;
    for (const Glyph& g : glyphs) boxes.push_back(glyph_ink_box(map, g));
    // The geometry is taken from all boxes before any glyph is classified, since a glyph's kind is
    // judged against its whole line.
    const LineGeometry line = line_geometry(boxes);
    std::vector<KindGuess> out;
    for (const auto& [first, last] : pic.columns) {
        int best = -1, best_overlap = 0;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            // Both ends are inclusive, hence the 1. Ink in columns 10 to 14 and a box from 12 to
            // 20 give 14 - 12 + 1 = 3. Ranges that don't meet give 0 or less and can't beat the
            // starting overlap of 0.
            const int overlap = std::min(last, boxes[i].right) - std::max(first, boxes[i].left) + 1;
            if (overlap > best_overlap) best = static_cast<int>(i), best_overlap = overlap;
        }
        // A character that overlaps no glyph, such as a space, keeps this default guess. It is
        // still added, so that the result has one entry for each entry of the picture's columns.
        KindGuess g;
        if (best >= 0) {
            ImagePtr crop = crop_scan_glyph(map, glyphs[static_cast<std::size_t>(best)], boxes[static_cast<std::size_t>(best)]);
            g = classify_kind(shipped(), crop.get(), boxes[static_cast<std::size_t>(best)], line);
        }
        out.push_back(g);
    }
    return out;
}

struct KindCase {
    std::u32string text;
    // Counted from 0 with spaces included: in "No. 40213" the dot is 2, the space 3 and the first
    // zero 5.
    std::size_t at;  // the character looked at
    GlyphKind kind;
};

TEST(KindModel, TellsDigitsSeparatorsAndLettersInTrainingFaces) {
    // Marks that look like separators are among the cases: the apostrophe of "it's" has to be
    // other although its shape is close to a comma's, and so has the percent sign.
    const std::vector<KindCase> cases = {
        {U"No. 40213", 2, GlyphKind::dot},     {U"No. 40213", 0, GlyphKind::other},
        {U"No. 40213", 1, GlyphKind::other},   {U"No. 40213", 5, GlyphKind::digit},
        {U"Total 1,250.75", 7, GlyphKind::comma}, {U"Total 1,250.75", 11, GlyphKind::dot},
        {U"Total 1,250.75", 9, GlyphKind::digit}, {U"Date 12/03/2024", 7, GlyphKind::slash},
        {U"Tel. 555-0123", 8, GlyphKind::hyphen}, {U"Time 14:05", 7, GlyphKind::colon},
        {U"SOLD OUT", 1, GlyphKind::other},    {U"SOLD OUT", 0, GlyphKind::other},
        {U"label 5", 0, GlyphKind::other},     {U"label 5", 6, GlyphKind::digit},
        {U"BIG 8", 0, GlyphKind::other},       {U"BIG 8", 4, GlyphKind::digit},
        {U"it's 3", 2, GlyphKind::other},      {U"-42 kg", 0, GlyphKind::hyphen},
        {U"(42%)", 0, GlyphKind::other},       {U"(42%)", 3, GlyphKind::other},
    };
    // Two faces, two heights and twenty cases give 80 rendered lines. Each line is rendered anew
    // for each character looked at, so one failure says nothing about the next case.
    for (const std::string& face : kTrainingFaces)
        for (const double height : {22.0, 60.0})
            for (const KindCase& c : cases) {
                const TextPicture pic = render_text(face, c.text, height);
                ASSERT_GT(pic.rows, 0) << face;
                const std::vector<KindGuess> kinds = kinds_of_line(pic);
                // Guards the index c.at below, and shows that characters and guesses still
                // correspond one to one.
                ASSERT_EQ(kinds.size(), c.text.size());
                const KindGuess& g = kinds[c.at];
                // The case number is the distance of c from the start of the vector, which works
                // only because c is a reference into it and not a copy.
                SCOPED_TRACE(fs::path(face).filename().string() + " at " + std::to_string(height) + " px, character " +
                             std::to_string(c.at) + " of line " + std::to_string(&c - cases.data()));
                // Names are compared instead of enum values so that a failure prints readable
                // kinds. The std::string on one side makes this a comparison of text, not of
                // pointers.
                EXPECT_EQ(glyph_kind_name(g.kind), std::string(glyph_kind_name(c.kind)));
                EXPECT_NEAR(std::accumulate(std::begin(g.p), std::end(g.p), 0.0f), 1.0f, 1e-5f);
            }
}

// Boxes are given as top, left, bottom, right, with both ends inside: 71 to 100 is 30 rows, 81 to
// 100 is 20. Six of the eight bottoms lie on 100, so the comma's 106 and the descender's 110
// mustn't pull the baseline down.
TEST(KindModel, LineGeometryIgnoresSmallAndLowGlyphs) {
    // Capitals 30 tall on baseline 100, small letters 20, a dot, a comma
    // reaching below the line and a descender.
    std::vector<GlyphBox> boxes = {{71, 0, 100, 20},   {71, 25, 100, 45},  {81, 50, 100, 65}, {81, 70, 100, 85},
                                   {81, 90, 100, 105}, {96, 110, 100, 114}, {95, 120, 106, 124}, {81, 130, 110, 145}};
    const LineGeometry g = line_geometry(boxes);
    EXPECT_FLOAT_EQ(g.baseline, 100);
    EXPECT_FLOAT_EQ(g.cap_height, 30);
    EXPECT_TRUE(g.x_seen);
    EXPECT_FLOAT_EQ(g.x_height, 20);
    // Digits alone: no small letters, an estimate.
    const LineGeometry d = line_geometry({{10, 0, 49, 20}, {10, 25, 49, 45}, {11, 50, 50, 70}});
    // The three boxes are 40 rows tall each (10 to 49, and 11 to 50), though their bottoms differ
    // by one.
    EXPECT_FLOAT_EQ(d.cap_height, 40);
    EXPECT_FALSE(d.x_seen);
    // A line without glyphs is valid input and reports a count of 0.
    EXPECT_EQ(line_geometry({}).glyphs, 0);
}

TEST(KindModel, OddGlyphsGetProbabilities) {
    // A line of digits 30 pixels tall on baseline 100.
    const LineGeometry line = line_geometry({{71, 0, 100, 20}, {71, 25, 100, 45}, {71, 50, 100, 70}});
    struct Odd {
        const char* name;
        int rows, cols, top;
        bool check_other;
    };
    // The pixel and the blot have no kind that must be given, so only their probabilities are
    // checked. The two rules must come out as other.
    const std::vector<Odd> odd = {
        {"a pixel", 1, 1, 100, false},
        {"a rule under the line", 2, 400, 104, true},
        {"a rule across lines", 200, 2, 0, true},
        {"a blot of ink", 300, 300, 0, false},
    };
    for (const Odd& o : odd) {
        SCOPED_TRACE(o.name);
        ImagePtr g(newimage(o.rows, o.cols));
        // Every pixel is set to ink, so the glyph fills its box completely.
        for (int r = 0; r < o.rows; ++r) std::memset(g->data[r], 0, static_cast<std::size_t>(o.cols));
        // The bottom and right edges are inclusive: the rule under the line has top 104 and 2
        // rows, so it covers rows 104 to 105 and columns 100 to 499, below the baseline at 100.
        const GlyphBox box{o.top, 100, o.top + o.rows - 1, 100 + o.cols - 1};
        const KindGuess k = classify_kind(shipped(), g.get(), box, line);
        float sum = 0;
        for (const float p : k.p) {
            // Written as two comparisons that must both hold, so a value that is not a number
            // fails here too.
            EXPECT_TRUE(p >= 0 && p <= 1) << p;
            sum += p;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
        if (o.check_other) EXPECT_EQ(glyph_kind_name(k.kind), std::string("other"));
    }
}

// A glyph of nothing but paper has to be answered even with a default line geometry. The
// probability is compared exactly, so other must get 1 itself and not a value near it.
TEST(KindModel, EmptyGlyphIsOther) {
    ImagePtr paper(newimage(5, 5));
    for (int r = 0; r < 5; ++r) std::memset(paper->data[r], 255, 5);
    const KindGuess g = classify_kind(shipped(), paper.get(), {0, 0, 4, 4}, {});
    EXPECT_EQ(g.kind, GlyphKind::other);
    EXPECT_EQ(g.p[static_cast<int>(GlyphKind::other)], 1.0f);
}

// ---- the model file ----------------------------------------------------------

// The body of the shipped file changed by `edit`, then summed again, so
// that only the loader's own checks can refuse it.
std::string resummed(const std::function<void(std::string&)>& edit) {
    std::string bytes = testing_support::read_file(kModel);
    // Drops the old 64-bit sum, so the offsets used in the edits count from the start of the file
    // and b.size() is the end of the arrays.
    bytes.resize(bytes.size() - sizeof(std::uint64_t));
    edit(bytes);
    const std::uint64_t sum = modelfile::checksum(bytes.data(), bytes.size());
    // The sum is appended as raw bytes in the machine's order, as the model files hold it. An edit
    // may change the length, because the sum is computed after it.
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    return bytes;
}

TEST(KindModelFile, ShippedModelLoadsAndSavesToTheSameBytes) {
    KindModel m;
    std::string error;
    ASSERT_TRUE(load_kind_model(kModel.c_str(), &m, &error)) << error;
    EXPECT_EQ(m.dims, kind_feature_dims());
    EXPECT_GT(m.temperature, 0);
    TempDir dir;
    const fs::path copy = dir.path() / "kinds.dat";
    ASSERT_TRUE(save_kind_model(copy.c_str(), m));
    EXPECT_EQ(testing_support::read_file(copy), testing_support::read_file(kModel));
    KindModel wrong = m;
    // One bias fewer than the model's counts call for: saving must refuse it instead of writing a
    // file whose arrays are out of step.
    wrong.b1 = wrong.b1.subspan(1);
    EXPECT_FALSE(save_kind_model((dir.path() / "wrong.dat").c_str(), wrong));
}

TEST(KindModelFile, DamagedFilesAreRefused) {
    const std::string good = testing_support::read_file(kModel);
    const float nan = std::nanf("");
    struct Damage {
        const char* name;
        std::string bytes;
        const char* says;
    };
    // The first three damages leave a sum that doesn't match and are reported as damaged. The
    // others carry a valid sum and must fail on their contents. The edits address the feature
    // count at byte 8, the kind count at 16 and the temperature at 20; the last four bytes are a
    // weight.
    const std::vector<Damage> damages = {
        {"empty", "", "damaged"},
        {"half", good.substr(0, good.size() / 2), "damaged"},
        {"one byte changed", [&] { std::string b = good; b[b.size() / 2] ^= 0x10; return b; }(), "damaged"},
        {"other magic", resummed([](std::string& b) { b[0] = 'X'; }), "not a kind model"},
        {"other feature count", resummed([](std::string& b) { b[8] ^= 1; }), "not a kind model"},
        {"other kind count", resummed([](std::string& b) { b[16] = 6; }), "not a kind model"},
        {"temperature zero", resummed([](std::string& b) { std::memset(&b[20], 0, 4); }), "not a kind model"},
        {"a weight not a number",
         resummed([&](std::string& b) { std::memcpy(&b[b.size() - 4], &nan, 4); }), "not a kind model"},
        {"bytes beyond the arrays", resummed([](std::string& b) { b.append(4, '\0'); }), "not a kind model"},
        {"arrays cut short", resummed([](std::string& b) { b.resize(b.size() - 4); }), "not a kind model"},
    };
    TempDir dir;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const fs::path p = dir.write("kinds.dat", d.bytes);
        KindModel m;
        std::string error;
        EXPECT_FALSE(load_kind_model(p.c_str(), &m, &error));
        // The message is checked as well as the refusal, so that a file refused for another reason
        // than the intended one is noticed.
        EXPECT_NE(error.find(d.says), std::string::npos) << error;
    }
    KindModel m;
    std::string error;
    EXPECT_FALSE(load_kind_model((dir.path() / "missing.dat").c_str(), &m, &error));
    EXPECT_NE(error.find("can't read"), std::string::npos) << error;
}

// ---- learning ----------------------------------------------------------------

TEST(KindLearning, SameBytesWhateverTheThreads) {
    TempDir dir;
    std::string faces;
    for (const std::string& f : kTrainingFaces) faces += f + "\n";
    const fs::path list = dir.write("faces.txt", faces);
    std::vector<std::string> made;
    for (const char* threads : {"1", "3"}) {
        const std::string out = (dir.path() / (std::string("kinds-") + threads + ".dat")).string();
        // Three lines, two epochs and eight hidden units keep the learning short; only the
        // equality of the results matters here, not their quality.
        const testing_support::RunResult r =
            testing_support::run(TRAIN_KINDS_BIN, {"learn", "--faces", list.string(), "--font-root", "/", "--lines", "3",
                                                   "--epochs", "2", "--hidden", "8", "--threads", threads, "--out", out},
                                 dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        KindModel m;
        std::string error;
        ASSERT_TRUE(load_kind_model(out.c_str(), &m, &error)) << error;
        EXPECT_EQ(m.hidden, 8);
        made.push_back(testing_support::read_file(out));
    }
    // The first file was learned with one thread, the second with three.
    EXPECT_EQ(made[0], made[1]);
    // A different seed learns something else: the bytes depend on the learning.
    const std::string other = (dir.path() / "kinds-seed.dat").string();
    // This run leaves out the thread count, which is harmless because the comparison above shows
    // that threads don't change the bytes. The seed is then the setting that makes the difference.
    ASSERT_EQ(testing_support::run(TRAIN_KINDS_BIN, {"learn", "--faces", list.string(), "--font-root", "/", "--lines", "3",
                                                      "--epochs", "2", "--hidden", "8", "--seed", "2", "--out", other},
                                   dir.path())
                  .status,
              0);
    EXPECT_NE(testing_support::read_file(other), made[0]);
}

}  // namespace
