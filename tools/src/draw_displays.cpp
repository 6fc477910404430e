// draw_displays.cpp - seven-segment and dot-matrix digits drawn from their
// parts, for training.
//
// A seven-segment digit is drawn from its lit segments: each a bar of some
// width along the digit's frame, shortened by a gap at either end, its ends
// bevelled (pointed), square or rounded; the whole slanted for an italic
// display.  Unlit segments are drawn faintly, light glares across part of
// the digit, and the glow of a lit segment (bloom) widens it: a blur, then a
// threshold.  A dot-matrix digit is drawn from the lit dots of a 5 by 7
// grid, round or square.  Each style fixes the shapes (end, slant, dot);
// each variant draws widths, gaps, sizes and damage from a seed derived from
// the style, the digit and the variant, so every run writes the same bytes.
#include "draw_displays.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "outfile.h"
#include "rng.h"

namespace fs = std::filesystem;

namespace zelk_tools {
namespace {

const char kUsage[] =
    "Usage: zelk-render-digits displays [options] --out DIR\n"
    "\n"
    "Draws seven-segment digits (eight styles: bevelled, square and rounded\n"
    "segment ends, upright and slanted) and dot-matrix digits (four styles:\n"
    "round and square dots on a 5 by 7 grid, upright and slanted) in several\n"
    "variants each (segment width, gaps, digit width, faint unlit segments,\n"
    "glare, bloom, noise), as raw bit maps DIR/<digit>/<style>-<nn>.pbm, and\n"
    "writes DIR/manifest.csv (path,digit,set).\n"
    "  --variants N      variants per style and digit (default 12)\n"
    "  --min-height H    smallest digit height in pixels (default 20)\n"
    "  --max-height H    greatest digit height in pixels (default 120)\n"
    "  --kinds K         segments, dots or both (default both)\n"
    "  --seed S          seed of all random choices (default 1)\n"
    "  --set NAME        set name in the manifest (default display)\n"
    "\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n";

// Segments a..g: top, upper right, lower right, bottom, lower left, upper
// left, middle.  Bit s of a digit's mask lights segment s.
enum Segment { kA, kB, kC, kD, kE, kF, kG };
constexpr int bit(Segment s) { return 1 << s; }
constexpr std::array<int, 10> kSegmentMasks = {
    bit(kA) | bit(kB) | bit(kC) | bit(kD) | bit(kE) | bit(kF),
    bit(kB) | bit(kC),
    bit(kA) | bit(kB) | bit(kG) | bit(kE) | bit(kD),
    bit(kA) | bit(kB) | bit(kG) | bit(kC) | bit(kD),
    bit(kF) | bit(kG) | bit(kB) | bit(kC),
    bit(kA) | bit(kF) | bit(kG) | bit(kC) | bit(kD),
    bit(kA) | bit(kF) | bit(kG) | bit(kE) | bit(kC) | bit(kD),
    bit(kA) | bit(kB) | bit(kC),
    bit(kA) | bit(kB) | bit(kC) | bit(kD) | bit(kE) | bit(kF) | bit(kG),
    bit(kA) | bit(kB) | bit(kC) | bit(kD) | bit(kF) | bit(kG),
};

// Rows of the 5 by 7 dot digits, top first, the leftmost dot the highest bit.
using DotRows = std::array<std::uint8_t, 7>;
constexpr std::array<DotRows, 10> kDots = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};
// Other common designs: a 0 without its slash, a 1 without its foot, a 6
// and 9 with straight bars, a 3 with a round top.
constexpr DotRows kPlainZero = {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
constexpr DotRows kPlainOne = {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x04};
constexpr DotRows kBarSix = {0x0E, 0x10, 0x10, 0x1E, 0x11, 0x11, 0x0E};
constexpr DotRows kBarNine = {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x01, 0x0E};
constexpr DotRows kRoundThree = {0x0E, 0x11, 0x01, 0x06, 0x01, 0x11, 0x0E};

enum class End { bevel, square, round };

struct SegmentStyle {
    End end;
    bool slanted;
};
constexpr std::array<SegmentStyle, kSegmentStyles> kSegmentLooks = {{
    {End::bevel, false},
    {End::bevel, true},
    {End::square, false},
    {End::square, true},
    {End::round, false},
    {End::round, true},
    {End::bevel, false},  // thin segments
    {End::square, false},  // heavy segments, no gaps
}};

struct DotStyle {
    bool round;
    bool slanted;
};
constexpr std::array<DotStyle, kDotStyles> kDotLooks = {{{true, false}, {false, false}, {true, true}, {false, true}}};

struct Point {
    double x, y;
};

// A bar from p to q of half width w, its ends as the style has them; a
// point tests inside in the bar's own frame.
struct Bar {
    Point p, q;
    double w;
    End end;
    bool inside(double x, double y) const {
        const double dx = q.x - p.x, dy = q.y - p.y;
        const double len = std::hypot(dx, dy);
        const double ux = dx / len, uy = dy / len;
        const double along = (x - p.x) * ux + (y - p.y) * uy;  // 0 at p, len at q
        const double across = std::fabs(-(x - p.x) * uy + (y - p.y) * ux);
        switch (end) {
            case End::square:
                return along >= 0 && along <= len && across <= w;
            case End::round: {
                const double t = std::clamp(along, 0.0, len);
                return std::hypot(x - (p.x + t * ux), y - (p.y + t * uy)) <= w;
            }
            case End::bevel:
                // A hexagon: the bar's sides, and points reaching w past p and q.
                return across <= w && along >= -w + across && along <= len + w - across;
        }
        return false;
    }
};

// Grey ink levels 0..1, row first.
struct Grey {
    int rows = 0, cols = 0;
    std::vector<float> v;
    float& at(int r, int c) { return v[static_cast<std::size_t>(r) * cols + c]; }
};

void blur(Grey& g, double sigma) {
    if (sigma < 0.2) return;
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> k(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += k[static_cast<std::size_t>(i + radius)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& x : k) x /= sum;
    std::vector<float> tmp(g.v.size());
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            float acc = 0;
            for (int i = -radius; i <= radius; ++i)
                acc += k[static_cast<std::size_t>(i + radius)] * g.at(r, std::clamp(c + i, 0, g.cols - 1));
            tmp[static_cast<std::size_t>(r) * g.cols + c] = acc;
        }
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            float acc = 0;
            for (int i = -radius; i <= radius; ++i)
                acc += k[static_cast<std::size_t>(i + radius)] *
                       tmp[static_cast<std::size_t>(std::clamp(r + i, 0, g.rows - 1)) * g.cols + c];
            g.at(r, c) = acc;
        }
}

// The parts of a digit in its own upright frame (x right, y down, the digit
// from 0 to width and 0 to height), each lit or faint.
struct Part {
    enum { bar, disc, square } shape;
    Bar b;          // bar
    Point centre;   // disc, square
    double radius;  // disc, square
    float level;    // ink: 1 lit, below for an unlit part
    bool inside(double x, double y) const {
        switch (shape) {
            case bar:
                return b.inside(x, y);
            case disc:
                return std::hypot(x - centre.x, y - centre.y) <= radius;
            case square:
                return std::fabs(x - centre.x) <= radius && std::fabs(y - centre.y) <= radius;
        }
        return false;
    }
};

struct Drawing {
    std::vector<Part> parts;
    double width = 0, height = 0;
};

Drawing segment_digit(int style, int digit, double height, Rng& rng) {
    const SegmentStyle look = kSegmentLooks[static_cast<std::size_t>(style)];
    Drawing d;
    d.height = height;
    d.width = height * rng.uniform(0.45, 0.62);
    double thick = style == 6 ? rng.uniform(0.06, 0.09) : style == 7 ? rng.uniform(0.15, 0.2) : rng.uniform(0.09, 0.15);
    thick = std::max(1.6, thick * height);
    const double w = thick / 2;
    const double gap = style == 7 ? 0.0 : rng.uniform(0.0, 0.35) * thick;
    // The segments' centre lines: the frame inset by half a segment width.
    const double l = w, r = d.width - w, t = w, m = height / 2, b = height - w;
    const std::array<std::pair<Point, Point>, 7> lines = {{
        {{l, t}, {r, t}},
        {{r, t}, {r, m}},
        {{r, m}, {r, b}},
        {{l, b}, {r, b}},
        {{l, m}, {l, b}},
        {{l, t}, {l, m}},
        {{l, m}, {r, m}},
    }};
    int mask = kSegmentMasks[static_cast<std::size_t>(digit)];
    // Designs that differ between displays: a 7 with its upper left
    // segment, a 6 without its top, a 9 without its bottom.
    if (digit == 7 && rng.unit() < 0.3) mask |= bit(kF);
    if (digit == 6 && rng.unit() < 0.25) mask &= ~bit(kA);
    if (digit == 9 && rng.unit() < 0.25) mask &= ~bit(kD);
    const bool faint = rng.unit() < 0.5;
    const float unlit = faint ? static_cast<float>(rng.uniform(0.06, 0.25)) : 0.0f;
    // Square ends would overlap at the corners: those bars stop short.
    const double shorten = gap + (look.end == End::square ? 0.0 : w);
    for (int s = 0; s < 7; ++s) {
        const bool lit = (mask >> s) & 1;
        if (!lit && unlit == 0) continue;
        auto [p, q] = lines[static_cast<std::size_t>(s)];
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        const double ux = (q.x - p.x) / len, uy = (q.y - p.y) / len;
        const double cut = std::min(shorten, len / 3);
        p = {p.x + ux * cut, p.y + uy * cut};
        q = {q.x - ux * cut, q.y - uy * cut};
        if (look.end == End::square) {
            // Square bars run to the frame's corners, less the gap.
            const double reach = gap > 0 ? 0.0 : w;
            p = {p.x - ux * reach, p.y - uy * reach};
            q = {q.x + ux * reach, q.y + uy * reach};
        }
        d.parts.push_back({Part::bar, Bar{p, q, w, look.end}, {}, 0, lit ? 1.0f : unlit});
    }
    return d;
}

Drawing dot_digit(int style, int digit, double height, Rng& rng) {
    const DotStyle look = kDotLooks[static_cast<std::size_t>(style - kSegmentStyles)];
    DotRows rows = kDots[static_cast<std::size_t>(digit)];
    const double other = rng.unit();
    if (digit == 0 && other < 0.5) rows = kPlainZero;
    if (digit == 1 && other < 0.4) rows = kPlainOne;
    if (digit == 6 && other < 0.4) rows = kBarSix;
    if (digit == 9 && other < 0.4) rows = kBarNine;
    if (digit == 3 && other < 0.4) rows = kRoundThree;
    Drawing d;
    const double pitch_y = height / 7;
    const double pitch_x = pitch_y * rng.uniform(0.85, 1.2);
    d.height = height;
    d.width = 5 * pitch_x;
    // Dots from well apart to nearly touching.
    const double radius = std::max(0.7, 0.5 * std::min(pitch_x, pitch_y) * rng.uniform(0.5, 0.92));
    const bool faint = rng.unit() < 0.3;
    const float unlit = faint ? static_cast<float>(rng.uniform(0.05, 0.2)) : 0.0f;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c) {
            const bool lit = (rows[static_cast<std::size_t>(r)] >> (4 - c)) & 1;
            if (!lit && unlit == 0) continue;
            const Point centre{(c + 0.5) * pitch_x, (r + 0.5) * pitch_y};
            d.parts.push_back({look.round ? Part::disc : Part::square, {}, centre, radius, lit ? 1.0f : unlit});
        }
    return d;
}

}  // namespace

const char* display_style_name(int style) {
    static const char* const names[kSegmentStyles + kDotStyles] = {"seg0", "seg1", "seg2", "seg3", "seg4", "seg5",
                                                                   "seg6", "seg7", "dot0", "dot1", "dot2", "dot3"};
    return names[style];
}

Bitmap draw_display_digit(int style, int digit, int variant, int variants, int min_height, int max_height,
                          std::uint64_t seed) {
    Rng rng(hash_text(std::string(display_style_name(style)) + "/" + std::to_string(digit) + "/" +
                          std::to_string(variant),
                      seed * 0x9E3779B97F4A7C15ULL + 7));
    // Heights spread evenly on a log scale, as the printed digits'.
    const int stratum = (variant * 7 + style * 3 + digit) % variants;
    const double lo = std::log(min_height), hi = std::log(max_height + 1.0);
    const double height = std::exp(lo + (stratum + rng.unit()) / variants * (hi - lo));
    const bool dots = style >= kSegmentStyles;
    Drawing d = dots ? dot_digit(style, digit, height, rng) : segment_digit(style, digit, height, rng);
    const bool slanted = dots ? kDotLooks[static_cast<std::size_t>(style - kSegmentStyles)].slanted
                              : kSegmentLooks[static_cast<std::size_t>(style)].slanted;
    const double slant = slanted ? std::tan(rng.uniform(5.0, 13.0) * M_PI / 180) : std::tan(rng.uniform(-1.5, 1.5) * M_PI / 180);
    // The smallest part's half width: a blur much wider would wipe it out.
    double feature = 1e9;
    for (const Part& p : d.parts) feature = std::min(feature, p.shape == Part::bar ? p.b.w : p.radius);
    const double sigma = rng.unit() < 0.35 ? 0.0 : std::min(0.6 * feature, rng.uniform(0.3, 0.4 + 0.012 * height));
    const double noise = rng.unit() < 0.4 ? 0.0 : rng.uniform(0.02, 0.15);
    // Bloom lowers the threshold: the blurred glow of a lit part counts as ink.
    const bool bloom = sigma > 0 && rng.unit() < 0.4;
    const double threshold = bloom ? rng.uniform(0.3, 0.42) : rng.uniform(0.42, 0.6);
    const double glare = rng.unit() < 0.3 ? rng.uniform(0.15, 0.45) : 0.0;
    const int margin = 3 + static_cast<int>(std::ceil(3 * sigma)) + static_cast<int>(rng.below(6));

    const double lean = slant * d.height;  // how far the top lies right of the bottom
    const double x0 = std::min(0.0, lean), x1 = d.width + std::max(0.0, lean);
    const int cols = static_cast<int>(std::ceil(x1 - x0)) + 2 * margin;
    const int rows = static_cast<int>(std::ceil(d.height)) + 2 * margin;
    // The glare: a bright patch whose centre lies somewhere on the digit.
    const double gx = rng.uniform(0, cols), gy = rng.uniform(0, rows), gr = rng.uniform(0.3, 0.8) * rows;

    Grey g{rows, cols, std::vector<float>(static_cast<std::size_t>(rows) * cols, 0.0f)};
    double lit_area = 0;  // of the lit parts, in pixels
    constexpr int kSub = 4;  // samples a pixel, a side
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            float acc = 0;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    const double y = r - margin + (sy + 0.5) / kSub;
                    // Undo the slant: a point at height y lies right by its lean.
                    const double x = c - margin + x0 + (sx + 0.5) / kSub - slant * (d.height - y);
                    float best = 0;
                    for (const Part& p : d.parts)
                        if (p.level > best && p.inside(x, y)) best = p.level;
                    acc += best;
                    lit_area += best == 1.0f ? 1.0 / (kSub * kSub) : 0.0;
                }
            g.at(r, c) = acc / (kSub * kSub);
        }
    const Grey clean = g;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (glare > 0) {
                const double near = std::max(0.0, 1.0 - std::hypot(c - gx, r - gy) / gr);
                g.at(r, c) *= static_cast<float>(1.0 - glare * near);
            }
    blur(g, sigma);
    Bitmap b{rows, cols, std::vector<std::uint8_t>(static_cast<std::size_t>(rows) * cols)};
    std::size_t ink = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const float n = noise > 0 ? static_cast<float>(rng.uniform(-noise, noise)) : 0.0f;
            ink += b.at(r, c) = g.at(r, c) + n >= threshold ? 1 : 0;
        }
    // Damage that took most of the digit away (tiny dots blurred and
    // glared below the threshold) leaves the clean drawing instead.
    if (ink < 0.6 * lit_area)
        for (std::size_t i = 0; i < b.ink.size(); ++i) b.ink[i] = clean.v[i] >= 0.5f ? 1 : 0;
    return b;
}

int draw_displays_main(int argc, char** argv) {
    std::string out, set = "display", kinds = "both";
    int variants = 12, min_height = 20, max_height = 120;
    std::uint64_t seed = 1;
    CommandLine cl(argc, argv, "zelk-render-digits", kUsage);
    while (cl.next()) {
        if (cl.is("--out")) out = cl.value();
        else if (cl.is("--set")) set = cl.value();
        else if (cl.is("--kinds")) kinds = cl.choice("segments|dots|both");
        else if (cl.is("--variants")) variants = static_cast<int>(cl.integer(1, 1000));
        else if (cl.is("--min-height")) min_height = static_cast<int>(cl.integer(8, 2000));
        else if (cl.is("--max-height")) max_height = static_cast<int>(cl.integer(8, 2000));
        else if (cl.is("--seed")) seed = static_cast<std::uint64_t>(cl.integer(0, (1LL << 62)));
        else if (cl.is_option()) cl.unknown();
        else cl.error("unexpected argument '" + cl.arg() + "'");
    }
    if (out.empty()) cl.error("--out is needed");
    if (min_height > max_height) cl.error("--min-height exceeds --max-height");
    const int first = kinds == "dots" ? kSegmentStyles : 0;
    const int last = kinds == "segments" ? kSegmentStyles : kSegmentStyles + kDotStyles;
    std::string text = "path,digit,set\n";
    std::size_t count = 0;
    for (int digit = 0; digit <= 9; ++digit) {
        const fs::path dir = fs::path(out) / std::to_string(digit);
        std::error_code made;
        fs::create_directories(dir, made);
        // Names sort as the styles and variants run: seg0-00 .. dot3-11.
        std::vector<std::string> names;
        for (int style = first; style < last; ++style)
            for (int v = 0; v < variants; ++v) {
                char name[32];
                std::snprintf(name, sizeof name, "%s-%02d.pbm", display_style_name(style), v);
                const Bitmap b = draw_display_digit(style, digit, v, variants, min_height, max_height, seed);
                if (!write_p4((dir / name).string(), b)) {
                    std::fprintf(stderr, "zelk-render-digits: can't write %s\n", (dir / name).c_str());
                    return kOutputStatus;
                }
                names.emplace_back(name);
            }
        std::sort(names.begin(), names.end());
        for (const auto& n : names) text += std::to_string(digit) + "/" + n + "," + std::to_string(digit) + "," + set + "\n";
        count += names.size();
    }
    std::string error;
    if (!replace_file((fs::path(out) / "manifest.csv").string(), text, error)) {
        std::fprintf(stderr, "zelk-render-digits: %s\n", error.c_str());
        return kOutputStatus;
    }
    std::printf("%zu display digits of %d styles in %s\n", count, last - first, out.c_str());
    return output_ok(stdout) ? 0 : kOutputStatus;
}

}  // namespace zelk_tools
