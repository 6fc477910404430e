// library_test.cpp - libzelk through its public header alone (built as
// C++17): the three ways in agree with zelk-read, one reader serves many
// threads, and every error carries zelk-read's kind and message.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zelk/reader.h"

namespace fs = std::filesystem;

namespace {

// Holds the library's readings against what the zelk-read program prints when run through a shell,
// so the program's text, JSON and TSV serve as expected values. Small helpers load files, run the
// program and compare two results. Several tests share one default reader, built at its first use,
// while those about threads, databases or the models folder make their own. Broken files and a
// copied database go into a temporary folder that goes away with its test. The build has to define
// both macros used here.
const std::string kRead = ZELK_READ_BIN;
const fs::path kSource = ZELK_SOURCE;

// A file that can't be opened gives an empty string and no error, so callers notice it only by
// what they find missing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard output of zelk-read with the arguments (single-quoted for the shell).
std::string zelk_read(const std::string& args) {
    // Error output and exit status are both dropped: a program that fails or can't be started
    // shows up as output that differs from the expected text.
    std::string out;
    FILE* p = ::popen((kRead + " " + args + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    // Appends by count, so NUL bytes survive; a read of 0 bytes ends the loop.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The string must hold no single quote itself, which would end the quoting early.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A folder of its own for one test, deleted with all it holds by the destructor, so the paths
// write returns are good only while the object lives.
class TempDir {
public:
    TempDir() {
        // A named, writable string, because mkdtemp replaces the six X's in place with the unique
        // part.
        std::string t = (fs::temp_directory_path() / "zelk-lib-XXXXXX").string();
        path_ = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed out.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
        return path_ / name;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The pixels of a binary grey or colour map with a plain header ("P5 W H 255"
// or "P6 ..."), which the fixtures have.
struct Pixels {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> bytes;
};

// An unreadable file leaves width at 0, which the caller has to check.
Pixels pixels_of(const fs::path& p) {
    std::istringstream in(slurp(p));
    std::string magic;
    int maxval = 0;
    Pixels px;
    in >> magic >> px.width >> px.height >> maxval;
    // Exactly one whitespace byte parts the header from the pixels. Skipping whitespace in general
    // would also swallow first pixels whose values happen to be those of a space or a newline.
    in.get();
    px.channels = magic == "P6" ? 3 : 1;
    px.bytes.resize(static_cast<std::size_t>(px.width) * px.height * px.channels);
    in.read(reinterpret_cast<char*>(px.bytes.data()), static_cast<std::streamsize>(px.bytes.size()));
    return px;
}

// Glyph by glyph, what two readings of one image must share.
void expect_same(const zelk::Result& a, const zelk::Result& b) {
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.negative, b.negative);
    // The sizes are asserted before anything is indexed. A failed ASSERT leaves this helper but
    // not the calling test, which runs on. Both results need at least one page, and only the first
    // page's glyphs are compared.
    ASSERT_EQ(a.pages.size(), b.pages.size());
    ASSERT_EQ(a.pages[0].lines.size(), b.pages[0].lines.size());
    for (std::size_t l = 0; l < a.pages[0].lines.size(); ++l) {
        const auto& ga = a.pages[0].lines[l].glyphs;
        const auto& gb = b.pages[0].lines[l].glyphs;
        ASSERT_EQ(ga.size(), gb.size());
        for (std::size_t i = 0; i < ga.size(); ++i) {
            EXPECT_EQ(ga[i].answer, gb[i].answer);
            // Exact equality of the floats: the same pixels must give the same numbers whichever
            // way they came in.
            EXPECT_EQ(ga[i].confidence, gb[i].confidence);
            EXPECT_EQ(ga[i].runner_up, gb[i].runner_up);
            EXPECT_EQ(ga[i].box.x, gb[i].box.x);
            EXPECT_EQ(ga[i].box.width, gb[i].box.width);
        }
    }
}

const zelk::Reader& templates_reader() {
    // A local static is built once, on the first call, so the tests that share it don't load the
    // models again.
    static const zelk::Reader reader;  // the models found from the library's own place
    return reader;
}

struct WayIn {
    const char* file;  // under the source folder
    const char* text;  // what zelk-read prints
};

// Each WayIn in the list below becomes a test of its own, so a failing format is reported by
// itself.
class ThreeWaysIn : public testing::TestWithParam<WayIn> {};

TEST_P(ThreeWaysIn, PathBytesAndPixelsGiveWhatZelkReadPrints) {
    const fs::path file = kSource / GetParam().file;
    const zelk::Reader& reader = templates_reader();
    const zelk::Result by_path = reader.read_file(file.string());
    // The program ends its output with a newline that the result's text lacks.
    EXPECT_EQ(by_path.text + "\n", zelk_read(quoted(file.string())));
    EXPECT_EQ(by_path.text, GetParam().text);
    // The JSON object and the TSV line are zelk-read's too.
    EXPECT_EQ("[\n" + by_path.to_json() + "\n]\n", zelk_read("--json " + quoted(file.string())));
    // The file is named twice because the program prints TSV for several files, but the bare text
    // for one, as the first check shows. to_tsv brings its own line end.
    EXPECT_EQ(by_path.to_tsv() + by_path.to_tsv(), zelk_read(quoted(file.string()) + " " + quoted(file.string())));
    ASSERT_FALSE(by_path.numbers().empty());
    EXPECT_EQ(by_path.numbers()[0]->digits, GetParam().text);

    const std::string bytes = slurp(file);
    const zelk::Result by_bytes = reader.read_bytes(bytes.data(), bytes.size());
    // Compared by content rather than by JSON, since a reading from memory has no path.
    expect_same(by_path, by_bytes);
    EXPECT_TRUE(by_bytes.path.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, ThreeWaysIn,
                         testing::Values(WayIn{"samples/three.pbm", "3"}, WayIn{"scan/tests/fixtures/colour.png", "7"},
                                         WayIn{"scan/tests/fixtures/grey.jpg", "7"},
                                         WayIn{"scan/tests/fixtures/fax.tif", "7"},
                                         WayIn{"scan/tests/fixtures/palette.bmp", "7"},
                                         WayIn{"reader/tests/fixtures/number.png", "357"}));

TEST(ReadPixels, GreyAndColourWithOddStridesAndUpsideDown) {
    const zelk::Reader& reader = templates_reader();
    for (const char* name : {"grey.pgm", "colour.ppm"}) {
        const fs::path file = kSource / "scan/tests/fixtures" / name;
        const Pixels px = pixels_of(file);
        // With a width of 0 the copies below would do nothing and the comparison would mean
        // little, so the test stops here.
        ASSERT_GT(px.width, 0) << name;
        const zelk::Result by_path = reader.read_file(file.string());
        // Rows 3 bytes longer than the pixels, padding filled with ink that must not be read.
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(px.width) * px.channels, stride = row + 3;
        // Filled with 0, which is black. For a grey row of 46 pixels the stride is 49, so row 2
        // starts at byte 98 and bytes 46 to 48 are padding.
        std::vector<std::uint8_t> padded(static_cast<std::size_t>(stride) * px.height, 0);
        for (int r = 0; r < px.height; ++r)
            std::copy_n(px.bytes.data() + r * row, row, padded.data() + r * stride);
        expect_same(by_path, reader.read_pixels(padded.data(), px.width, px.height, stride, px.channels));
        // The last row first, walked with a negative stride.
        std::vector<std::uint8_t> flipped(padded.size());
        for (int r = 0; r < px.height; ++r)
            std::copy_n(padded.data() + r * stride, stride, flipped.data() + (px.height - 1 - r) * stride);
        // The pointer goes to the image's top row, which lies last in the buffer. With 46 rows of
        // 49 bytes that is byte 45 * 49 = 2205, and the next row down is at 2156.
        expect_same(by_path, reader.read_pixels(flipped.data() + (px.height - 1) * stride, px.width, px.height,
                                                -stride, px.channels));
    }
}

TEST(ReadOptions, FieldsAreReadEachAsALineInPageCoordinates) {
    const zelk::Reader& reader = templates_reader();
    const std::string file = (kSource / "reader/tests/fixtures/number.png").string();
    zelk::ReadOptions one_line;
    one_line.layout = zelk::Layout::line;  // the glyphs' boxes as they lie in the image
    const zelk::Result whole = reader.read_file(file, one_line);
    ASSERT_EQ(whole.text, "357");
    // The reference for the field readings below: glyph 2 is the 7, with its box in image
    // coordinates.
    const auto& g = whole.pages[0].lines[0].glyphs;
    ASSERT_EQ(g.size(), 3u);
    // The cells of the 5 and the 7: the fixture's digits each stand in a
    // 46-pixel square, 5 pixels from the top, at x = 5, 56 and 107.
    zelk::ReadOptions o;
    o.layout = zelk::Layout::fields;
    o.fields = {{56, 5, 46, 46}, {107, 5, 46, 46}};
    const zelk::Result fields = reader.read_file(file, o);
    EXPECT_EQ(fields.text, "5\n7");
    ASSERT_EQ(fields.pages[0].lines.size(), 2u);
    const zelk::Glyph& seven = fields.pages[0].lines[1].glyphs.at(0);
    EXPECT_EQ(seven.answer, '7');
    // The second field starts at x = 107, so a box measured from the field's own corner would be
    // off by that much.
    EXPECT_EQ(seven.box.x, g[2].box.x);
    EXPECT_EQ(seven.box.y, g[2].box.y);

    // Spans x = 150 to 170, while the last digit cell ends at 107 + 46 = 153. A field that sticks
    // out of the image must be refused, not clipped.
    o.fields = {{150, 0, 20, 20}};
    try {
        reader.read_file(file, o);
        ADD_FAILURE() << "a field outside the image was read";
    } catch (const zelk::Error& e) {
        EXPECT_EQ(e.kind(), zelk::ErrorKind::usage);
    }
}

TEST(ReadOptions, EveryPageOrTheOneAsked) {
    const zelk::Reader& reader = templates_reader();
    const std::string file = (kSource / "scan/tests/fixtures/pages.tif").string();
    zelk::ReadOptions o;
    // Options left at their defaults read every page of the file.
    const zelk::Result all = reader.read_file(file, o);
    EXPECT_EQ(all.pages_in_file, 2);
    ASSERT_EQ(all.pages.size(), 2u);
    EXPECT_EQ(all.pages[1].number, 2);
    EXPECT_EQ(all.text + "\n", zelk_read(quoted(file)));
    const std::string bytes = slurp(file);
    EXPECT_EQ(reader.read_bytes(bytes.data(), bytes.size()).pages.size(), 2u);
    for (int page : {1, 2}) {
        o.page = page;
        const zelk::Result one = reader.read_file(file, o);
        ASSERT_EQ(one.pages.size(), 1u);
        // Pages are numbered from 1, and a page read alone keeps its number in the file.
        EXPECT_EQ(one.pages[0].number, page);
        EXPECT_EQ(one.text + "\n", zelk_read("--page " + std::to_string(page) + " " + quoted(file)));
    }
    // A page the TIFF file doesn't have, and a second page of a one-page format.
    const std::string png = (kSource / "scan/tests/fixtures/grey.png").string();
    for (const auto& [path, kind] : {std::pair{file, zelk::ErrorKind::damaged}, {png, zelk::ErrorKind::usage}}) {
        // Each is the first page past the end: 3 for the TIFF's two, 2 for the PNG's one. The
        // kinds differ, damaged for a format that can hold more pages and usage for one that
        // can't.
        o.page = path == file ? 3 : 2;
        try {
            reader.read_file(path, o);
            ADD_FAILURE() << "page " << o.page << " of " << path << " was read";
        } catch (const zelk::Error& e) {
            EXPECT_EQ(e.kind(), kind) << path << ": " << e.what();
        }
    }
}

TEST(Reader, ManyThreadsOnOneReaderAgreeWithOne) {
    const zelk::Reader reader(zelk::ReaderConfig{zelk::Method::combined, "", ""});
    std::vector<std::string> files;
    for (const char* f : {"samples/three.pbm", "samples/seven.pbm", "samples/five-plain.pbm",
                          "scan/tests/fixtures/colour.jpg", "reader/tests/fixtures/number.png"})
        files.push_back((kSource / f).string());
    std::vector<std::string> expected;
    // Read on one thread before the others start; from then on the strings are only read, so they
    // need no lock.
    for (const std::string& f : files) expected.push_back(reader.read_file(f).to_json());
    // One counter per thread: separate ints can be written at the same time without a lock.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Thread t starts at file t % 5, so neighbouring threads work on different files
                // at once, and 40 rounds take each thread through all five files 8 times.
                const std::size_t k = static_cast<std::size_t>(t + i) % files.size();
                if (reader.read_file(files[k]).to_json() != expected[k]) ++wrong[t];
            }
        });
    // All threads are joined before the counters are read and before the reader they refer to goes
    // away.
    for (auto& t : pool) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

struct BrokenInput {
    const char* name;
    std::string bytes;  // written to a file of that name; "" with name "missing" for none
    zelk::ErrorKind kind;
};

TEST(Errors, EveryKindOfBrokenFileWithZelkReadsMessage) {
    TempDir dir;
    // Half of this file still begins with the PNG signature, so it must be reported as truncated
    // and not as no image.
    const std::string png = slurp(kSource / "scan/tests/fixtures/grey.png");
    const std::vector<BrokenInput> cases = {
        {"empty.pgm", "", zelk::ErrorKind::not_image},
        {"text.png", "hello, world\n", zelk::ErrorKind::not_image},
        {"tiny.gif", "GIF89a\x01\x00\x01\x00", zelk::ErrorKind::unsupported},
        {"cut.png", png.substr(0, png.size() / 2), zelk::ErrorKind::truncated},
        {"flat.pgm", "P5\n0 10\n255\n", zelk::ErrorKind::damaged},
        {"huge.pgm", "P5\n40000 40000\n255\n", zelk::ErrorKind::too_large},
    };
    const zelk::Reader& reader = templates_reader();
    // Checks one path three ways: the exception's kind, the program's TSV and JSON against the
    // library's own error lines, and, when bytes_too is set, the kind for the same bytes in
    // memory.
    auto expect_error = [&](const std::string& path, zelk::ErrorKind kind, bool bytes_too) {
        try {
            reader.read_file(path);
            ADD_FAILURE() << path << " was read";
        } catch (const zelk::Error& e) {
            EXPECT_EQ(e.kind(), kind) << path << ": " << e.what();
            // Two names again, to get TSV. Error lines are part of standard output, which is all
            // that zelk_read captures.
            const std::string tsv = zelk_read(quoted(path) + " " + quoted(path));
            EXPECT_EQ(tsv, zelk::error_tsv(path, e) + zelk::error_tsv(path, e));
            EXPECT_EQ(zelk_read("--json " + quoted(path)), "[\n" + zelk::error_json(path, e) + "\n]\n");
        }
        // A missing file or a folder has no bytes to give: slurp would return an empty string, and
        // that is not_image, as the empty.pgm case shows, instead of unreadable.
        if (!bytes_too) return;
        const std::string b = slurp(path);
        try {
            reader.read_bytes(b.data(), b.size());
            ADD_FAILURE() << path << " was read from memory";
        } catch (const zelk::Error& e) {
            EXPECT_EQ(e.kind(), kind) << path << " from memory: " << e.what();
        }
    };
    for (const BrokenInput& c : cases) expect_error(dir.write(c.name, c.bytes).string(), c.kind, true);
    expect_error((dir.path() / "missing.png").string(), zelk::ErrorKind::unreadable, false);
    expect_error(dir.path().string(), zelk::ErrorKind::unreadable, false);

    const std::uint8_t px[4] = {0, 0, 0, 0};
    // Against a 2 by 2 grey image of four bytes, the cases ask for 2 channels, a stride of 1 for
    // rows of 2, a width of 0 and a width of 40000. The last must be refused from its dimensions
    // alone, since px has only four bytes to read.
    const std::vector<std::pair<std::function<void()>, zelk::ErrorKind>> misuse = {
        {[&] { reader.read_pixels(px, 2, 2, 2, 2); }, zelk::ErrorKind::usage},
        {[&] { reader.read_pixels(px, 2, 2, 1, 1); }, zelk::ErrorKind::usage},
        {[&] { reader.read_pixels(px, 0, 2, 2, 1); }, zelk::ErrorKind::damaged},
        {[&] { reader.read_pixels(px, 40000, 1, 40000, 1); }, zelk::ErrorKind::too_large},
        {[&] { zelk::Reader r(zelk::ReaderConfig{zelk::Method::templates, "/nonexistent", ""}); },
         zelk::ErrorKind::models},
    };
    for (std::size_t i = 0; i < misuse.size(); ++i) {
        try {
            misuse[i].first();
            ADD_FAILURE() << "case " << i << " threw nothing";
        } catch (const zelk::Error& e) {
            EXPECT_EQ(e.kind(), misuse[i].second) << "case " << i << ": " << e.what();
        }
    }
}

TEST(Reader, OneProfileDatabaseAProcessUnderAnySpelling) {
    // The folder the shared reader found, so the test names no place of its own.
    const std::string models = templates_reader().config().models;
    const zelk::Reader a(zelk::ReaderConfig{zelk::Method::profiles, models, models + "/prof.db"});
    // The same file by another way there is the same database.
    const zelk::Reader b(zelk::ReaderConfig{zelk::Method::combined, models, models + "/./prof.db"});
    EXPECT_EQ(a.read_file((kSource / "samples/three.pbm").string()).text, "3");
    EXPECT_EQ(b.read_file((kSource / "samples/three.pbm").string()).text, "3");
    TempDir dir;
    // The bytes are the same as the loaded database's but the file is another, so the refusal
    // expected below depends on which file is named, not on its contents.
    const fs::path other = dir.write("other.db", slurp(models + "/prof.db"));
    try {
        zelk::Reader c(zelk::ReaderConfig{zelk::Method::profiles, models, other.string()});
        ADD_FAILURE() << "a second database was loaded over the first";
    } catch (const zelk::Error& e) {
        EXPECT_EQ(e.kind(), zelk::ErrorKind::models) << e.what();
    }
    // The refused load must leave the first database in use by the readers that already have it.
    EXPECT_EQ(a.read_file((kSource / "samples/seven.pbm").string()).text, "7");
}

TEST(Reader, ModelsFolderFromTheEnvironment) {
    // An empty folder named by ZELK_MODELS is taken, and has no models.
    TempDir dir;
    ::setenv("ZELK_MODELS", dir.path().c_str(), 1);
    try {
        // A new reader, not the shared one, which may have been built already and would then not
        // look for its models again.
        zelk::Reader r;
        ADD_FAILURE() << "models loaded from an empty folder";
    } catch (const zelk::Error& e) {
        EXPECT_EQ(e.kind(), zelk::ErrorKind::models);
        // The message has to name the folder, so that a user can see which place was tried.
        EXPECT_NE(std::string(e.what()).find(dir.path().string()), std::string::npos) << e.what();
    }
    ::unsetenv("ZELK_MODELS");
}

}  // namespace
