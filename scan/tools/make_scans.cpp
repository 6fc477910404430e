// make_scans.cpp - zelk-make-scans: deterministic test scans from labelled
// bit maps, and the score of a reading of them.
//
//   make    grey single digits (beside their bit maps) and numbers of 2 to 10
//           digits, as PNG and JPEG scans, with a manifest of the truth
//   score   compares the TSV output of zelk-read with the manifest
//   aspects the table of digit aspects that read_line weighs cut parts by
//
// A scan is made from the ink coverage of its glyphs (each bit map cropped,
// scaled to the glyph height by area averaging, slanted, placed on a
// baseline with a gap), then: paper and ink levels, a gradient of light
// across the page, a light blur, noise, one scan in ten a negative, and the
// file written as PNG or as JPEG of some quality.  About one number in ten
// has two digits pushed together until their ink meets.  A printed number
// takes all its digits from one font face, as print does; the digits of a
// handwritten number come from any writer.  Every choice comes
// from a generator seeded by --seed and the scan's number, so the same
// arguments give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "dataset.h"
#include "scan.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "Usage: zelk-make-scans make --out DIR [--seed S] [--part validation|training|all]\n"
    "                            [--numbers N] [--singles N] SOURCE...\n"
    "       zelk-make-scans score MANIFEST RESULTS\n"
    "       zelk-make-scans aspects [--part validation|training|all] SOURCE...\n"
    "\n"
    "make: SOURCE is a labelled set (digit folders, a folder with manifest.csv, or a\n"
    "manifest), its set name prefixed by 'handwritten:', 'printed:' or\n"
    "'printed-mixed:'.  Only the images of --part (default validation: every fifth\n"
    "of each digit) are used.  A printed number is set in one face (the <face> of\n"
    "the renderer's <face>-<nn>.pbm); printed-mixed numbers take each digit from\n"
    "any face.\n"
    "Writes DIR/single/ and DIR/numbers/ scans and DIR/manifest.tsv:\n"
    "path, truth, kind, length, touching, kind of file (grey or bitmap), face\n"
    "(the printed number's or digit's face, '-' for handwritten and mixed ones).\n"
    "score: RESULTS is zelk-read's tab-separated output over the manifest's paths.\n"
    "aspects: the 1st and 99th percentiles of the width over height of each digit's\n"
    "ink box, per kind of SOURCE, over the images of --part (default training), and\n"
    "the widest range of the kinds as the table of read_line (scan/src/number.cpp).\n";

// splitmix64: small, fast and the same everywhere.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform(double a, double b) { return a + (b - a) * (next() >> 11) * (1.0 / 9007199254740992.0); }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    double normal() {
        const double u = uniform(1e-12, 1), v = uniform(0, 1);
        return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

// Ink coverage 0..1, row-major.
struct Plane {
    int rows = 0, cols = 0;
    std::vector<float> v;
    float& at(int r, int c) { return v[static_cast<std::size_t>(r) * cols + c]; }
    float at(int r, int c) const { return v[static_cast<std::size_t>(r) * cols + c]; }
};

struct Source {
    std::string path;
    int digit;
    std::string kind;
};

// The font face of a rendered digit, from its file name <face>-<nn>.pbm;
// a name without the variant number is a face of its own.
std::string face_of(const std::string& path) {
    const std::string stem = fs::path(path).stem().string();
    const std::size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash + 1 == stem.size() ||
        stem.find_first_not_of("0123456789", dash + 1) != std::string::npos)
        return stem;
    return stem.substr(0, dash);
}

// Kinds of source: handwritten digits, printed numbers set in one face, and
// printed numbers whose digits come from any face (a robustness set).
const char* const kKinds[] = {"handwritten", "printed", "printed-mixed"};

// The bit map's ink (1) cropped to its box.
Plane load_glyph(const std::string& path) {
    ScanFile f = load_scan(path.c_str());
    Plane p;
    if (f.status != ScanStatus::ok) return p;
    Image* g = f.grey.get();
    int top = g->info->rows, left = g->info->cols, bottom = -1, right = -1;
    for (int r = 0; r < g->info->rows; ++r)
        for (int c = 0; c < g->info->cols; ++c)
            if (g->data[r][c] < 128) {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                left = std::min(left, c);
                right = std::max(right, c);
            }
    if (bottom < 0) return p;
    p.rows = bottom - top + 1;
    p.cols = right - left + 1;
    p.v.assign(static_cast<std::size_t>(p.rows) * p.cols, 0);
    for (int r = 0; r < p.rows; ++r)
        for (int c = 0; c < p.cols; ++c) p.at(r, c) = g->data[r + top][c + left] < 128 ? 1.0f : 0.0f;
    return p;
}

// Scaled to height h by area averaging (4 x 4 samples a pixel), sheared by slant.
Plane scale_glyph(const Plane& g, int h, double slant) {
    const double f = static_cast<double>(h) / g.rows;
    const int w0 = std::max(1, static_cast<int>(std::lround(g.cols * f)));
    const int extra = static_cast<int>(std::ceil(std::fabs(slant) * h));
    Plane p;
    p.rows = h;
    p.cols = w0 + extra;
    p.v.assign(static_cast<std::size_t>(p.rows) * p.cols, 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < p.cols; ++c) {
            float sum = 0;
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) {
                    const double y = r + (a + 0.5) / 4;
                    // Slant leans the top to the right.
                    const double x = c + (b + 0.5) / 4 - (slant > 0 ? slant * (h - y) : -slant * y);
                    const int sr = static_cast<int>(y / f), sc = static_cast<int>(std::floor(x / f));
                    if (sr >= 0 && sr < g.rows && sc >= 0 && sc < g.cols) sum += g.at(sr, sc);
                }
            p.at(r, c) = sum / 16;
        }
    return p;
}

struct Placed {
    Plane glyph;
    int top, left;
};

// Does glyph b, placed at left, touch the ink of a (8-neighbours, coverage >= 0.5)?
bool touches(const Placed& a, const Plane& b, int btop, int bleft) {
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.cols; ++c) {
            if (b.at(r, c) < 0.5f) continue;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int ar = btop + r + dr - a.top, ac = bleft + c + dc - a.left;
                    if (ar >= 0 && ar < a.glyph.rows && ac >= 0 && ac < a.glyph.cols && a.glyph.at(ar, ac) >= 0.5f)
                        return true;
                }
        }
    return false;
}

// Columns of ink of a glyph's rightmost and leftmost pixel.
int ink_left(const Plane& p) {
    for (int c = 0; c < p.cols; ++c)
        for (int r = 0; r < p.rows; ++r)
            if (p.at(r, c) >= 0.5f) return c;
    return 0;
}
int ink_right(const Plane& p) {
    for (int c = p.cols - 1; c >= 0; --c)
        for (int r = 0; r < p.rows; ++r)
            if (p.at(r, c) >= 0.5f) return c;
    return p.cols - 1;
}

// The grey scan of a coverage plane: paper, ink, light, blur, noise, polarity.
std::vector<unsigned char> render_grey(const Plane& ink, Rng& rng, bool* negative) {
    const double paper = rng.uniform(165, 250), dark = rng.uniform(5, std::min(100.0, paper - 70));
    const double light_from = rng.uniform(0.55, 1.0), angle = rng.uniform(0, 6.283185307179586);
    const double blur = rng.uniform(0, 1.0), noise = rng.uniform(0, 12);
    *negative = rng.below(10) == 0;
    // Blur: a 3 x 3 kernel of weight blur around the centre.
    Plane b = ink;
    if (blur > 0.05)
        for (int r = 0; r < ink.rows; ++r)
            for (int c = 0; c < ink.cols; ++c) {
                double s = 0, w = 0;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int rr = r + dr, cc = c + dc;
                        if (rr < 0 || rr >= ink.rows || cc < 0 || cc >= ink.cols) continue;
                        const double k = dr == 0 && dc == 0 ? 1.0 : blur * (dr == 0 || dc == 0 ? 0.5 : 0.25);
                        s += k * ink.at(rr, cc);
                        w += k;
                    }
                b.at(r, c) = static_cast<float>(s / w);
            }
    std::vector<unsigned char> out(static_cast<std::size_t>(ink.rows) * ink.cols);
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double span = std::fabs(dx) * ink.cols + std::fabs(dy) * ink.rows + 1;
    for (int r = 0; r < ink.rows; ++r)
        for (int c = 0; c < ink.cols; ++c) {
            const double t = ((c - (dx < 0 ? ink.cols : 0)) * dx + (r - (dy < 0 ? ink.rows : 0)) * dy) / span;
            const double light = light_from + (1 - light_from) * std::clamp(t, 0.0, 1.0);
            const double cov = b.at(r, c);
            double v = (paper * (1 - cov) + dark * cov) * light + noise * rng.normal();
            v = std::clamp(v, 0.0, 255.0);
            if (*negative) v = 255 - v;
            out[static_cast<std::size_t>(r) * ink.cols + c] = static_cast<unsigned char>(v + 0.5);
        }
    return out;
}

bool write_scan(const fs::path& path, const std::vector<unsigned char>& grey, int rows, int cols, bool jpeg,
                int quality) {
    return jpeg ? stbi_write_jpg(path.c_str(), cols, rows, 1, grey.data(), quality) != 0
                : stbi_write_png(path.c_str(), cols, rows, 1, grey.data(), cols) != 0;
}

struct MakeOptions {
    std::string out;
    std::uint64_t seed = 1;
    std::string part = "validation";
    int numbers = 2000, singles = 1000;
    std::vector<std::pair<std::string, std::string>> sources;  // kind, source
};

// The images of the part (validation, training or all) of each labelled
// source, by kind; false, said on standard error, when a source can't be read.
bool sources_of_part(const std::vector<std::pair<std::string, std::string>>& sources, const std::string& part,
                     std::map<std::string, std::vector<Source>>* by_kind) {
    for (const auto& [kind, src] : sources) {
        std::vector<zelk_tools::Sample> samples;
        std::string error;
        if (!zelk_tools::read_labelled(src, samples, error)) {
            std::fprintf(stderr, "zelk-make-scans: %s\n", error.c_str());
            return false;
        }
        zelk_tools::mark_validation(samples);
        for (const auto& s : samples)
            if (part == "all" || (part == "validation") == s.validation)
                (*by_kind)[kind].push_back({s.path, s.digit, kind});
    }
    return true;
}

int make(const MakeOptions& o) {
    std::map<std::string, std::vector<Source>> by_kind;
    if (!sources_of_part(o.sources, o.part, &by_kind)) return 2;
    const fs::path out(o.out);
    fs::create_directories(out / "single");
    fs::create_directories(out / "numbers");
    std::ofstream manifest(out / "manifest.tsv", std::ios::binary);
    manifest << "path\ttruth\tkind\tlength\ttouching\tfile\tface\n";
    std::uint64_t scan = 0;
    for (auto& [kind, sources] : by_kind) {
        std::map<std::string, Plane> glyphs;
        auto glyph = [&](const Source& s) -> const Plane& {
            auto it = glyphs.find(s.path);
            if (it == glyphs.end()) it = glyphs.emplace(s.path, load_glyph(s.path)).first;
            return it->second;
        };
        // Single digits: the bit map itself and a grey scan of it at its own size.
        const int singles = std::min<int>(o.singles, static_cast<int>(sources.size()));
        for (int i = 0; i < singles; ++i) {
            // Spread over the whole list in a fixed order.
            const Source& s = sources[static_cast<std::size_t>(i) * sources.size() / singles];
            Rng rng{o.seed * 1000003 + ++scan};
            const std::string name = kind + "-" + std::to_string(i);
            const std::string face = kind == "handwritten" ? "-" : face_of(s.path);
            manifest << s.path << "\t" << s.digit << "\t" << kind << "\t1\t0\tbitmap\t" << face << "\n";
            ScanFile f = load_scan(s.path.c_str());
            if (f.status != ScanStatus::ok) continue;
            Plane p;
            p.rows = f.grey->info->rows;
            p.cols = f.grey->info->cols;
            p.v.resize(static_cast<std::size_t>(p.rows) * p.cols);
            for (int r = 0; r < p.rows; ++r)
                for (int c = 0; c < p.cols; ++c) p.at(r, c) = f.grey->data[r][c] < 128 ? 1.0f : 0.0f;
            bool negative = false;
            const auto grey = render_grey(p, rng, &negative);
            const bool jpeg = rng.below(10) < 3;
            const fs::path path = out / "single" / (name + (jpeg ? ".jpg" : ".png"));
            write_scan(path, grey, p.rows, p.cols, jpeg, 70 + rng.below(26));
            manifest << path.string() << "\t" << s.digit << "\t" << kind << "\t1\t0\tgrey\t" << face << "\n";
        }
        // The images of each face, in name order.
        std::map<std::string, std::vector<const Source*>> faces;
        if (kind == "printed")
            for (const Source& s : sources) faces[face_of(s.path)].push_back(&s);
        std::vector<const std::vector<const Source*>*> face_list;
        for (const auto& [name, images] : faces) face_list.push_back(&images);
        // Numbers of 2 to 10 digits.
        for (int i = 0; i < o.numbers; ++i) {
            Rng rng{o.seed * 1000003 + ++scan};
            const int length = 2 + i % 9;
            const std::vector<const Source*>* face =
                face_list.empty() ? nullptr
                                  : face_list[static_cast<std::size_t>(rng.below(static_cast<int>(face_list.size())))];
            const int height = static_cast<int>(std::lround(25 * std::pow(6.0, rng.uniform(0, 1))));  // 25..150
            const double slant = rng.uniform(-0.12, 0.12);
            const int gaps = rng.below(3);  // tight, normal, wide
            const bool touching = rng.below(10) == 0;
            const int touch_at = touching ? rng.below(length - 1) : -1;
            std::vector<Placed> placed;
            std::string truth;
            int x = 0;
            for (int k = 0; k < length; ++k) {
                const Source& s = face != nullptr
                                      ? *(*face)[static_cast<std::size_t>(rng.below(static_cast<int>(face->size())))]
                                      : sources[static_cast<std::size_t>(rng.below(static_cast<int>(sources.size())))];
                const Plane& g = glyph(s);
                if (g.rows == 0) {
                    --k;
                    continue;
                }
                const int h = std::max(8, static_cast<int>(std::lround(height * rng.uniform(0.9, 1.05))));
                Plane p = scale_glyph(g, h, slant);
                const int top = static_cast<int>(
                    std::lround((height - h) * rng.uniform(0.3, 1.0) + height * rng.uniform(-0.04, 0.04)));
                int left = x;
                if (!placed.empty()) {
                    const Placed& prev = placed.back();
                    const double gap = gaps == 0   ? rng.uniform(0.06, 0.12)
                                       : gaps == 1 ? rng.uniform(0.15, 0.35)
                                                   : rng.uniform(0.4, 0.8);
                    const int prev_ink_right = prev.left + ink_right(prev.glyph);
                    left = prev_ink_right + 1 + std::max(2, static_cast<int>(gap * height)) - ink_left(p);
                    if (k - 1 == touch_at) {
                        // Pushed left until the ink meets, then one more pixel.
                        while (left > prev.left - p.cols / 2 && !touches(prev, p, top, left)) --left;
                        --left;
                    } else {
                        // Slanted neighbours may meet by chance: keep them apart.
                        while (touches(prev, p, top, left)) ++left;
                    }
                }
                placed.push_back({std::move(p), top, left});
                x = left;
                truth += static_cast<char>('0' + s.digit);
            }
            int top = 0, bottom = 0, left = 0, right = 0;
            for (const Placed& p : placed) {
                top = std::min(top, p.top);
                bottom = std::max(bottom, p.top + p.glyph.rows);
                left = std::min(left, p.left);
                right = std::max(right, p.left + p.glyph.cols);
            }
            const int margin = static_cast<int>(height * rng.uniform(0.3, 1.0));
            Plane page;
            page.rows = bottom - top + 2 * margin;
            page.cols = right - left + 2 * margin;
            page.v.assign(static_cast<std::size_t>(page.rows) * page.cols, 0);
            for (const Placed& p : placed)
                for (int r = 0; r < p.glyph.rows; ++r)
                    for (int c = 0; c < p.glyph.cols; ++c) {
                        float& v = page.at(p.top - top + margin + r, p.left - left + margin + c);
                        v = std::max(v, p.glyph.at(r, c));
                    }
            bool negative = false;
            const auto grey = render_grey(page, rng, &negative);
            const bool jpeg = rng.below(10) < 3;
            const fs::path path = out / "numbers" / (kind + "-" + std::to_string(i) + (jpeg ? ".jpg" : ".png"));
            write_scan(path, grey, page.rows, page.cols, jpeg, 70 + rng.below(26));
            manifest << path.string() << "\t" << truth << "\t" << kind << "\t" << length << "\t" << (touching ? 1 : 0)
                     << "\tgrey\t" << (face != nullptr ? face_of(face->front()->path) : "-") << "\n";
        }
    }
    return 0;
}

// ---- score ------------------------------------------------------------------------

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string x;
    while (std::getline(s, x, '\t')) f.push_back(x);
    if (!line.empty() && line.back() == '\t') f.push_back("");
    return f;
}

int edit_distance(const std::string& a, const std::string& b) {
    std::vector<int> d(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) d[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        int diag = d[0];
        d[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int up = d[j];
            d[j] = std::min({d[j] + 1, d[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return d[b.size()];
}

struct Tally {
    int n = 0, exact = 0;
    double digits = 0, length = 0;
    void add(const std::string& truth, const std::string& read) {
        ++n;
        exact += truth == read;
        digits += std::max(0, static_cast<int>(truth.size()) - edit_distance(truth, read));
        length += static_cast<double>(truth.size());
    }
};

int score(const std::string& manifest_path, const std::string& results_path) {
    std::map<std::string, std::string> read;
    std::ifstream results(results_path);
    std::string line;
    while (std::getline(results, line)) {
        const auto f = fields(line);
        if (f.size() >= 2) read[f[0]] = f[1];
    }
    std::ifstream manifest(manifest_path);
    std::getline(manifest, line);
    std::map<std::string, Tally> t;
    int missing = 0;
    while (std::getline(manifest, line)) {
        const auto f = fields(line);
        if (f.size() < 6) continue;
        auto it = read.find(f[0]);
        if (it == read.end()) {
            ++missing;
            continue;
        }
        const std::string& kind = f[2];
        const int length = std::atoi(f[3].c_str());
        if (length == 1) {
            t[kind + " single " + f[5]].add(f[1], it->second);
            continue;
        }
        t[kind + " numbers"].add(f[1], it->second);
        t[kind + " numbers, length " + (length < 10 ? " " : "") + f[3]].add(f[1], it->second);
        t[kind + (f[4] == "1" ? " numbers, touching" : " numbers, not touching")].add(f[1], it->second);
    }
    std::printf("%-40s %6s %9s %9s\n", "scans", "count", "exact %", "digits %");
    for (const auto& [name, x] : t)
        std::printf("%-40s %6d %9.2f %9.2f\n", name.c_str(), x.n, 100.0 * x.exact / x.n, 100.0 * x.digits / x.length);
    if (missing > 0) std::printf("(%d scans of the manifest were not in the results)\n", missing);
    return 0;
}

// ---- aspects ----------------------------------------------------------------------

// The p-th fraction of sorted values by nearest rank: the smallest value
// that at least p of them don't exceed.
double nearest_rank(const std::vector<double>& sorted, double p) {
    const auto n = static_cast<double>(sorted.size());
    const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p * n - 1e-9)));
    return sorted[std::min(rank, sorted.size()) - 1];
}

// Prints per kind and digit the 1st and 99th percentiles of the images'
// aspects (ink box width over height), then the narrowest and widest of the
// kinds as number.cpp holds them.
int aspects(const std::string& part, const std::vector<std::pair<std::string, std::string>>& sources) {
    std::map<std::string, std::vector<Source>> images;
    if (!sources_of_part(sources, part, &images)) return 2;
    std::map<std::string, std::vector<double>[10]> by_kind;
    for (const auto& [kind, list] : images)
        for (const Source& s : list) {
            const Plane g = load_glyph(s.path);
            if (g.rows > 0) by_kind[kind][s.digit].push_back(static_cast<double>(g.cols) / g.rows);
        }
    double narrowest[10], widest[10];
    std::fill(narrowest, narrowest + 10, 1e9);
    std::fill(widest, widest + 10, 0.0);
    std::printf("%-14s %5s %6s %9s %6s\n", "kind", "digit", "images", "narrowest", "widest");
    for (auto& [kind, digits] : by_kind)
        for (int d = 0; d < 10; ++d) {
            std::vector<double>& v = digits[d];
            if (v.empty()) continue;
            std::sort(v.begin(), v.end());
            const double lo = nearest_rank(v, 0.01), hi = nearest_rank(v, 0.99);
            narrowest[d] = std::min(narrowest[d], lo);
            widest[d] = std::max(widest[d], hi);
            std::printf("%-14s %5d %6zu %9.2f %6.2f\n", kind.c_str(), d, v.size(), lo, hi);
        }
    std::string table = "constexpr Aspects kAspects[10] = {";
    for (int d = 0; d < 10; ++d) {
        if (widest[d] == 0) {
            std::fprintf(stderr, "zelk-make-scans: no image of the digit %d\n", d);
            return 2;
        }
        char entry[48];
        std::snprintf(entry, sizeof entry, "%s{%.2f, %.2f}", d == 0 ? "" : ", ", narrowest[d], widest[d]);
        table += entry;
    }
    std::printf("%s};\n", table.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help") {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    const std::string mode = argv[1];
    if (mode == "score") {
        if (argc != 4) {
            std::fputs(kUsage, stderr);
            return 1;
        }
        return score(argv[2], argv[3]);
    }
    if (mode != "make" && mode != "aspects") {
        std::fputs(kUsage, stderr);
        return 1;
    }
    MakeOptions o;
    if (mode == "aspects") o.part = "training";
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zelk-make-scans: %s needs a value\n", a.c_str());
                std::exit(1);
            }
            return argv[++i];
        };
        if (a == "--out") o.out = value();
        else if (a == "--seed") o.seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--part") o.part = value();
        else if (a == "--numbers") o.numbers = std::atoi(value().c_str());
        else if (a == "--singles") o.singles = std::atoi(value().c_str());
        else {
            bool known = false;
            for (const std::string kind : kKinds)
                if (a.rfind(kind + ":", 0) == 0) {
                    o.sources.emplace_back(kind, a.substr(kind.size() + 1));
                    known = true;
                    break;
                }
            if (!known) {
                std::fprintf(stderr,
                             "zelk-make-scans: '%s': a source is handwritten:DIR, printed:DIR or printed-mixed:DIR\n",
                             a.c_str());
                return 1;
            }
        }
    }
    const bool parts_known = o.part == "validation" || o.part == "training" || o.part == "all";
    if (mode == "aspects") {
        if (!o.out.empty() || o.sources.empty() || !parts_known) {
            std::fputs(kUsage, stderr);
            return 1;
        }
        return aspects(o.part, o.sources);
    }
    if (o.out.empty() || o.sources.empty() || !parts_known) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    return make(o);
}
