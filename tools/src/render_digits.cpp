// render_digits.cpp - zelk-render-digits: deterministic training digits.
//
//   fonts   renders printed digits from font files with scan-like damage
//   scale   scales a labelled set of bit maps by a factor, then thresholds
//
// Every random choice comes from a seed derived from the face, the digit and
// the variant number, so the output is the same byte for byte on every run,
// whatever the number of threads.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTransform>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bitmap.h"
#include "cli.h"
#include "dataset.h"
#include "draw_displays.h"
#include "outfile.h"
#include "rng.h"
#include "toolkit.h"

namespace fs = std::filesystem;
using zelk_tools::Bitmap;
using zelk_tools::Rng;

namespace {

// Turns font outlines or labelled images into black-and-white digit bit maps, one folder a digit,
// with a manifest.csv that lists them. main hands the displays mode on before parsing; the other
// two modes share Options, for_each_index and write_manifest. In the fonts mode the outlines are
// all loaded first, then the workers call render, which draws, blurs, thresholds and damages each
// digit. The manifest comes last, only when no image failed, and is put together in sorted order
// on the calling thread, so thread timing can't show in it.
const char kUsage[] =
    "Usage: zelk-render-digits fonts [options] --out DIR [FONT-FILE...]\n"
    "       zelk-render-digits scale --factor F --out DIR [--set NAME] SOURCE\n"
    "       zelk-render-digits displays [options] --out DIR   (displays --help)\n"
    "\n"
    "fonts: renders each digit of each font face in several variants (glyph\n"
    "height, rotation up to 5 degrees, blur then threshold, noise, specks,\n"
    "thicker or thinner strokes) as raw bit maps DIR/<digit>/<face>-<nn>.pbm\n"
    "and writes DIR/manifest.csv (path,digit,set).\n"
    "  --faces FILE      font files, one a line, relative to --font-root\n"
    "  --font-root DIR   default /usr/share/fonts\n"
    "  --variants N      variants per face and digit (default 10)\n"
    "  --min-height H    smallest glyph height in pixels (default 30)\n"
    "  --max-height H    greatest glyph height in pixels (default 150)\n"
    "  --seed S          seed of all random choices (default 1)\n"
    "  --set NAME        set name in the manifest (default printed)\n"
    "  --threads N       threads of both modes (default: every processor)\n"
    "\n"
    "scale: reads a labelled set (a manifest, a folder holding manifest.csv,\n"
    "or a folder of digit folders), scales every image by F with smoothing,\n"
    "thresholds at the middle grey and writes DIR/<digit>/<name>.pbm and\n"
    "DIR/manifest.csv.  File names are kept, so the validation split of the\n"
    "scaled set matches that of the source.\n"
    "\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n";

struct Options {
    std::string mode, out, faces, font_root = "/usr/share/fonts", set, source;
    std::vector<std::string> fonts;
    // threads = 0 means that none were asked for; for_each_index then takes every processor.
    int variants = 10, min_height = 30, max_height = 150, threads = 0;
    std::uint64_t seed = 1;
    // 0 marks a factor that wasn't given, which parse refuses in the scale mode.
    double factor = 0;
};

// The first argument is taken as the mode whatever it looks like, so options must follow it. Later
// bare words are font files in the fonts mode, where any number may come, and the one source in
// the scale mode.
Options parse(int argc, char** argv) {
    Options o;
    zelk_tools::CommandLine cl(argc, argv, "zelk-render-digits", kUsage);
    while (cl.next()) {
        if (o.mode.empty()) {
            o.mode = cl.arg();
            if (o.mode != "fonts" && o.mode != "scale") cl.error("unknown mode '" + o.mode + "'");
        } else if (cl.is("--out")) {
            o.out = cl.value();
        } else if (cl.is("--faces")) {
            o.faces = cl.value();
        } else if (cl.is("--font-root")) {
            o.font_root = cl.value();
        } else if (cl.is("--set")) {
            o.set = cl.value();
        } else if (cl.is("--variants")) {
            o.variants = static_cast<int>(cl.integer(1, 1000));
        } else if (cl.is("--min-height")) {
            o.min_height = static_cast<int>(cl.integer(8, 2000));
        } else if (cl.is("--max-height")) {
            o.max_height = static_cast<int>(cl.integer(8, 2000));
        } else if (cl.is("--seed")) {
            o.seed = static_cast<std::uint64_t>(cl.integer(0, (1LL << 62)));
        } else if (cl.is("--threads")) {
            o.threads = static_cast<int>(cl.integer(1, 256));
        } else if (cl.is("--factor")) {
            o.factor = cl.real(0.05, 20);
        } else if (cl.is_option()) {
            cl.unknown();
        } else if (o.mode == "fonts") {
            o.fonts.push_back(cl.arg());
        } else if (o.source.empty()) {
            o.source = cl.arg();
        } else {
            cl.error("more than one source given");
        }
    }
    if (o.mode.empty()) cl.error("no mode given");
    if (o.out.empty()) cl.error("--out is needed");
    if (o.min_height > o.max_height) cl.error("--min-height exceeds --max-height");
    if (o.mode == "scale" && (o.factor == 0 || o.source.empty())) cl.error("scale needs --factor and a source");
    return o;
}

// Grey ink levels 0..1 of a picture, row first.
struct Grey {
    int rows = 0, cols = 0;
    std::vector<float> v;
    float& at(int r, int c) { return v[static_cast<std::size_t>(r) * cols + c]; }
};

// Blurs along the rows into tmp, then along the columns back into g, which costs two passes of 2 *
// radius + 1 weights a pixel instead of their square. Past the edge the border pixel is repeated.
// A sigma of 0.5 gives radius 2 and five weights; below 0.2 the neighbours' weights are next to
// nothing and the picture is left alone.
void gaussian_blur(Grey& g, double sigma) {
    if (sigma < 0.2) return;
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> k(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += k[i + radius] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
    // With weights that add up to 1 an even area keeps its grey and the levels stay within 0..1.
    for (float& x : k) x /= sum;
    std::vector<float> tmp(g.v.size());
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            float acc = 0;
            for (int i = -radius; i <= radius; ++i) acc += k[i + radius] * g.at(r, std::clamp(c + i, 0, g.cols - 1));
            tmp[static_cast<std::size_t>(r) * g.cols + c] = acc;
        }
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            float acc = 0;
            for (int i = -radius; i <= radius; ++i)
                acc += k[i + radius] * tmp[static_cast<std::size_t>(std::clamp(r + i, 0, g.rows - 1)) * g.cols + c];
            g.at(r, c) = acc;
        }
}

// Darkens a picture whose strokes are too light for the threshold to keep
// (a hairline face, or thin strokes blurred at a small size).  The strokes'
// grey is the darkest of the lightest nine tenths of the inked pixels (grey
// 0.05 and more), so that a dark join doesn't stand for a faint hairline; it
// is raised to one and a half times the threshold, and at least above the
// threshold by the noise, so that the noise breaks a hairline no more than
// a full stroke.  The paper stays white, and pictures of full strokes
// (stroke grey 0.93 and more) are not touched.
void keep_strokes(Grey& g, double threshold, double noise) {
    std::vector<float> inked;
    for (const float x : g.v)
        if (x >= 0.05f) inked.push_back(x);
    if (inked.empty()) return;
    // With 200 inked pixels this is index 180, so the darkest 20 or so are passed over; with a
    // single pixel it is index 0. It is below the size for any list that isn't empty, so *at can
    // be read.
    const auto at = inked.begin() + static_cast<std::ptrdiff_t>(inked.size() * 9 / 10);
    std::nth_element(inked.begin(), at, inked.end());
    const float stroke = *at;
    // Threshold 0.5 and noise 0.1 give max(0.75, 0.6) = 0.75; a stroke grey of 0.3 then has a gain
    // of 2.5, which takes 0.1 to 0.25 and caps 0.6 at 1. The noise decides only when it exceeds
    // half the threshold: 0.4 and 0.25 give 0.65, not 0.6.
    const float wanted = static_cast<float>(std::max(1.5 * threshold, threshold + noise));
    if (stroke >= wanted) return;
    const float gain = wanted / stroke;
    for (float& x : g.v) x = std::min(1.0f, x * gain);
}

// A face's name and the outline of each digit, taken from the font on the
// main thread: the workers only read the outlines.
struct Face {
    std::string name;
    std::array<QPainterPath, 10> digits;
};

// Calls job(i) for i in [0, n) on up to `threads` threads (0: every
// processor).  A job returns false to stop the run: the jobs not yet begun
// are left undone.  Returns the smallest i whose job failed, or n.
template <typename Job>
std::size_t for_each_index(std::size_t n, int threads, const Job& job) {
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
    unsigned count = threads > 0 ? static_cast<unsigned>(threads) : std::max(1u, std::thread::hardware_concurrency());
    count = static_cast<unsigned>(std::min<std::size_t>(count, n));
    // failed == n means that no job has failed so far.
    std::atomic<std::size_t> next{0}, failed{n};
    auto work = [&] {
        // Indexes are handed out in rising order and an index once taken is always run. When job i
        // fails, all lower ones are therefore done or under way and still get to report, so the
        // smallest failure doesn't depend on timing.
        for (std::size_t i; failed.load() == n && (i = next++) < n;)
            if (!job(i)) {
                std::size_t seen = failed.load();
                // Lowers failed to i unless a smaller index already stands there. A lost exchange
                // reloads seen, so the test is made afresh: 7 then 4 ends at 4, and so does 4 then
                // 7.
                while (i < seen && !failed.compare_exchange_weak(seen, i)) {
                }
            }
    };
    std::vector<std::jthread> pool;
    // Starts at 1 because the calling thread does a share of the work itself.
    for (unsigned t = 1; t < count; ++t) pool.emplace_back(work);
    work();
    // Destroying the jthreads joins them; failed and whatever the jobs wrote are final only after
    // this.
    pool.clear();
    return failed.load();
}

// One damaged rendering of a digit.
Bitmap render(const Face& face, int digit, int variant, int variants, int face_index, const Options& o) {
    // Each picture has its own generator, so it doesn't matter which thread draws it or when. The
    // draws below come from one sequence: adding, dropping or moving one changes every later
    // choice for the picture, and with it the output for a given seed.
    Rng rng(zelk_tools::hash_text(face.name + "/" + std::to_string(digit) + "/" + std::to_string(variant),
                                  o.seed * 0x9E3779B97F4A7C15ULL + 1));
    const QPainterPath& path = face.digits[static_cast<std::size_t>(digit)];
    const QRectF br = path.boundingRect();

    // Glyph heights spread evenly on a log scale: every face and digit gets
    // one variant in each stratum, the strata shuffled by face and digit.
    const int stratum = (variant * 7 + face_index * 3 + digit) % variants;
    const double lo = std::log(o.min_height), hi = std::log(o.max_height + 1.0);
    // For heights 30 to 150 in 10 strata, each stratum spans a factor of about 1.175: the first
    // runs from 30 to about 35 pixels, the last from about 128 to 151.
    const double height = std::exp(lo + (stratum + rng.unit()) / variants * (hi - lo));
    // The floor of 1 keeps an outline without height from dividing by zero.
    const double scale = height / std::max(1.0, br.height());
    const double squeeze = rng.uniform(0.92, 1.08);
    const double angle = rng.uniform(-5.0, 5.0);

    const double mode = rng.unit();  // stroke: normal, thicker or thinner
    // The pen is centred on the outline, so half its width is added on each side. At height 100 it
    // is 1.5 to 7 pixels wide and moves every edge out by 0.75 to 3.5.
    const double pen = mode < 0.3 ? rng.uniform(0.015, 0.07) * height : 0.0;
    int thin_steps = 0;
    // Glyphs lower than 45 pixels are never thinned, those from 45 up lose one step, and from 90
    // up one or two.
    if (mode >= 0.7 && height >= 45) thin_steps = 1 + static_cast<int>(rng.below(height >= 90 ? 2 : 1));
    const double sigma = rng.unit() < 0.3 ? 0.0 : rng.uniform(0.3, 0.5 + 0.012 * height);
    const double noise = rng.unit() < 0.4 ? 0.0 : rng.uniform(0.02, 0.25);
    const double threshold = rng.uniform(0.38, 0.62);
    // Leaves room for the pen and the reach of the blur, which is three sigma, so that ink doesn't
    // run into the border. The last term varies the white frame: pen 3 and sigma 1 give 4 + 6 +
    // 0..6, that is 10 to 16 pixels.
    const int margin = 4 + static_cast<int>(std::ceil(pen + 3 * sigma)) + static_cast<int>(rng.below(7));

    QTransform t;
    // QTransform applies the last call to the points first: the glyph's centre is moved to the
    // origin, then scaled, then turned. In another order the glyph would turn about the font's
    // origin or be squeezed along a slant.
    t.rotate(angle);
    t.scale(scale * squeeze, scale);
    t.translate(-br.center().x(), -br.center().y());
    const QPainterPath placed = t.map(path);
    // Measured again after the turn, since a rotated glyph needs a box of another size; the
    // picture is sized and centred by this one.
    const QRectF pb = placed.boundingRect();
    const int cols = static_cast<int>(std::ceil(pb.width() + pen)) + 2 * margin;
    const int rows = static_cast<int>(std::ceil(pb.height() + pen)) + 2 * margin;

    QImage img(cols, rows, QImage::Format_Grayscale8);
    img.fill(255);
    {
        // The block ends the painter before the pixels are read.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(cols / 2.0 - pb.center().x(), rows / 2.0 - pb.center().y());
        if (pen > 0) p.setPen(QPen(Qt::black, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        else p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(placed);
    }
    Grey g{rows, cols, std::vector<float>(static_cast<std::size_t>(rows) * cols)};
    for (int r = 0; r < rows; ++r) {
        const uchar* line = img.constScanLine(r);
        // White paper (255) becomes 0 and black ink (0) becomes 1.
        for (int c = 0; c < cols; ++c) g.at(r, c) = 1.0f - line[c] / 255.0f;
    }
    gaussian_blur(g, sigma);
    // Has to follow the blur, which is what lightens thin strokes, and to come before the noise,
    // which would blur the measure of the stroke's grey.
    keep_strokes(g, threshold, noise);
    Bitmap b{rows, cols, std::vector<std::uint8_t>(static_cast<std::size_t>(rows) * cols)};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Drawn anew for each pixel, row by row; a picture without noise takes no draws here.
            const float n = noise > 0 ? static_cast<float>(rng.uniform(-noise, noise)) : 0.0f;
            b.at(r, c) = g.at(r, c) + n >= threshold ? 1 : 0;
        }
    for (int s = 0; s < thin_steps; ++s)
        if (!zelk_tools::erode_keeping_strokes(b)) break;
    // Specks of dirt, and a few dropped-out pixels.
    const int specks = static_cast<int>(rng.below(7));
    for (int s = 0; s < specks; ++s) {
        const int r0 = static_cast<int>(rng.below(static_cast<std::uint64_t>(rows)));
        const int c0 = static_cast<int>(rng.below(static_cast<std::uint64_t>(cols)));
        // At height 30 the bound is 1 and a speck is a single pixel; at 150 it is 3, so the radius
        // is 0 to 2 and a speck at most 5 pixels across. The loops below are clipped to the
        // picture, as a centre may lie on its edge.
        const int rad = static_cast<int>(rng.below(static_cast<std::uint64_t>(1 + height / 60)));
        for (int r = std::max(0, r0 - rad); r <= std::min(rows - 1, r0 + rad); ++r)
            for (int c = std::max(0, c0 - rad); c <= std::min(cols - 1, c0 + rad); ++c)
                if ((r - r0) * (r - r0) + (c - c0) * (c - c0) <= rad * rad) b.at(r, c) = 1;
    }
    const int drops = static_cast<int>(rng.below(4));
    for (int s = 0; s < drops; ++s)
        b.at(static_cast<int>(rng.below(static_cast<std::uint64_t>(rows))),
             static_cast<int>(rng.below(static_cast<std::uint64_t>(cols)))) = 0;
    return b;
}

// Pads to at least two digits: 5 gives "05", while 100 stays "100". The names are later sorted as
// text, which puts "100" between "10" and "11".
std::string two_digits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// The manifest.csv of the output folder, written whole.
bool write_manifest(const std::string& out, const std::string& text) {
    std::string error;
    if (zelk_tools::replace_file((fs::path(out) / "manifest.csv").string(), text, error)) return true;
    std::fprintf(stderr, "zelk-render-digits: %s\n", error.c_str());
    return false;
}

// Loads and checks every face before any folder or image is made, so a bad font stops the run with
// status 2 and nothing written. A failed image ends it with the output status and no new manifest.
int run_fonts(const Options& o) {
    std::vector<std::string> files = o.fonts;
    if (!o.faces.empty()) {
        std::ifstream in(o.faces);
        if (!in) {
            std::fprintf(stderr, "zelk-render-digits: can't read %s\n", o.faces.c_str());
            return 2;
        }
        std::string line;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            // Only names from the list are taken relative to the font root; those on the command
            // line stay as given. An absolute path in the list replaces the root, as the path
            // operator does.
            files.push_back((fs::path(o.font_root) / line).string());
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "zelk-render-digits: no font files given\n(see zelk-render-digits --help)\n");
        return zelk_tools::kUsageStatus;
    }
    std::vector<Face> faces;
    for (const auto& f : files) {
        // Blanks in a face's name would become blanks in file names.
        std::string name = fs::path(f).stem().string();
        std::replace(name.begin(), name.end(), ' ', '_');
        // The size of 256 pixels only sets how finely the outline is taken; render scales it by
        // its own bounding box.
        const QRawFont font(QString::fromStdString(f), 256);
        if (!font.isValid()) {
            std::fprintf(stderr, "zelk-render-digits: can't load font %s\n", f.c_str());
            return 2;
        }
        Face face{name, {}};
        for (int d = 0; d <= 9; ++d) {
            const QString digit(QChar('0' + d));
            if (!font.supportsCharacter(digit[0])) {
                std::fprintf(stderr, "zelk-render-digits: %s has no digit %d\n", f.c_str(), d);
                return 2;
            }
            face.digits[static_cast<std::size_t>(d)] = font.pathForGlyph(font.glyphIndexesForString(digit).value(0));
        }
        faces.push_back(std::move(face));
    }
    const std::string set = o.set.empty() ? "printed" : o.set;
    for (int d = 0; d <= 9; ++d) {
        std::error_code made;
        // The result isn't looked at here: a folder that couldn't be made shows up as an image
        // that can't be written.
        fs::create_directories(fs::path(o.out) / std::to_string(d), made);
    }
    // One job a face: its digits in every variant.
    std::vector<std::string> unwritten(faces.size());
    const std::size_t failed = for_each_index(faces.size(), o.threads, [&](std::size_t fi) {
        for (int d = 0; d <= 9; ++d)
            for (int v = 0; v < o.variants; ++v) {
                const fs::path file = fs::path(o.out) / std::to_string(d) / (faces[fi].name + "-" + two_digits(v) + ".pbm");
                if (!zelk_tools::write_p4(file.string(), render(faces[fi], d, v, o.variants, static_cast<int>(fi), o))) {
                    unwritten[fi] = file.string();
                    return false;
                }
            }
        return true;
    });
    if (failed < faces.size()) {
        std::fprintf(stderr, "zelk-render-digits: can't write %s\n", unwritten[failed].c_str());
        return zelk_tools::kOutputStatus;
    }
    std::vector<std::string> manifest;
    for (int d = 0; d <= 9; ++d) {
        std::vector<std::string> names;
        for (const Face& face : faces)
            for (int v = 0; v < o.variants; ++v) names.push_back(face.name + "-" + two_digits(v) + ".pbm");
        // Sorted within each digit, so the order of the lines doesn't follow the order in which
        // the fonts were given.
        std::sort(names.begin(), names.end());
        for (const auto& n : names)
            manifest.push_back(std::to_string(d) + "/" + n + "," + std::to_string(d) + "," + set);
    }
    std::string text = "path,digit,set\n";
    for (const auto& l : manifest) text += l + "\n";
    if (!write_manifest(o.out, text)) return zelk_tools::kOutputStatus;
    std::printf("%zu images of %zu faces in %s\n", manifest.size(), faces.size(), o.out.c_str());
    return zelk_tools::output_ok(stdout) ? 0 : zelk_tools::kOutputStatus;
}

// Reads the list of samples first, then lets each job load, scale, threshold and write one image.
// Jobs record how they ended in slots of their own, and the messages are printed from the calling
// thread once all have stopped.
int run_scale(const Options& o) {
    std::vector<zelk_tools::Sample> samples;
    std::string error;
    if (!zelk_tools::read_labelled(o.source, samples, error)) {
        std::fprintf(stderr, "zelk-render-digits: %s\n", error.c_str());
        return 2;
    }
    // Without --set the last part of the output folder names the set: sets/half gives "half".
    const std::string set = o.set.empty() ? fs::path(o.out).filename().string() : o.set;
    // Each image is a job of its own; a failure is reported for the first
    // image in the source's order that failed, as a run in turn would.
    enum class Outcome { done, unreadable, unwritable };
    std::vector<Outcome> outcome(samples.size(), Outcome::done);
    std::vector<std::string> written(samples.size());
    const std::size_t failed = for_each_index(samples.size(), o.threads, [&](std::size_t i) {
        const zelk_tools::Sample& s = samples[i];
        QImage src(QString::fromStdString(s.path));
        if (src.isNull()) {
            outcome[i] = Outcome::unreadable;
            return false;
        }
        src = src.convertToFormat(QImage::Format_Grayscale8);
        // A very small image keeps at least one pixel a side: 3 pixels at factor 0.05 come to
        // 0.15, which rounds to 0 and is raised to 1.
        const int cols = std::max(1, static_cast<int>(std::lround(src.width() * o.factor)));
        const int rows = std::max(1, static_cast<int>(std::lround(src.height() * o.factor)));
        // The aspect ratio is ignored so that the result has exactly the rows and columns the bit
        // map and the loop below count on; keeping it could give a smaller picture, as each side
        // is rounded on its own.
        const QImage scaled = src.scaled(cols, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        Bitmap b{rows, cols, std::vector<std::uint8_t>(static_cast<std::size_t>(rows) * cols)};
        for (int r = 0; r < rows; ++r) {
            const uchar* line = scaled.constScanLine(r);
            // Greys 0 to 127 become ink, 128 to 255 paper.
            for (int c = 0; c < cols; ++c) b.at(r, c) = line[c] < 128 ? 1 : 0;
        }
        const fs::path dir = fs::path(o.out) / std::to_string(s.digit);
        std::error_code made;
        // Several jobs may ask for the same folder; one that already exists is no error.
        fs::create_directories(dir, made);
        written[i] = (dir / fs::path(s.path).filename()).string();
        if (!zelk_tools::write_p4(written[i], b)) {
            outcome[i] = Outcome::unwritable;
            return false;
        }
        return true;
    });
    if (failed < samples.size()) {
        if (outcome[failed] == Outcome::unreadable) {
            std::fprintf(stderr, "zelk-render-digits: can't read %s\n", samples[failed].path.c_str());
            return 2;
        }
        std::fprintf(stderr, "zelk-render-digits: can't write %s\n", written[failed].c_str());
        return zelk_tools::kOutputStatus;
    }
    // The map runs through the digits in rising order and holds only those that occur in the
    // source.
    std::map<int, std::vector<std::string>> names;
    for (const auto& s : samples) names[s.digit].push_back(fs::path(s.path).filename().string());
    std::string text = "path,digit,set\n";
    std::size_t count = 0;
    for (auto& [d, list] : names) {
        std::sort(list.begin(), list.end());
        for (const auto& n : list) text += std::to_string(d) + "/" + n + "," + std::to_string(d) + "," + set + "\n";
        count += list.size();
    }
    if (!write_manifest(o.out, text)) return zelk_tools::kOutputStatus;
    std::printf("%zu images scaled by %g in %s\n", count, o.factor, o.out.c_str());
    return zelk_tools::output_ok(stdout) ? 0 : zelk_tools::kOutputStatus;
}

}  // namespace

int main(int argc, char** argv) {
    // Passing argv + 1 puts the mode's name where a program's name is expected, so that the
    // arguments proper start at index 1 there too.
    if (argc > 1 && std::string(argv[1]) == "displays") return zelk_tools::draw_displays_main(argc - 1, argv + 1);
    const Options o = parse(argc, argv);
    zelk_tools::quiet_toolkit();
    // Qt's font classes need the application object, so it is made before either mode runs and
    // lives until main returns.
    QGuiApplication app(argc, argv);
    return o.mode == "fonts" ? run_fonts(o) : run_scale(o);
}
