// kind_lines.cpp - made-up text lines and their labelled glyphs.
//
// A line is a row of tokens (words in both cases, words of the letters that
// look like digits, document labels, numbers written with their separators,
// symbols, drawn shapes), each item placed left to right on one baseline.
// The line is painted twice: once in grey with anti-aliasing, then blurred,
// given a paper and an ink level and noise, and once without anti-aliasing
// in colours that number the items (strokes a pixel wider, so that the ink a
// blur spreads still finds its item).  The grey picture goes through
// binarize_scan and find_glyphs as a scan does; a glyph takes the kind of the
// item of most of its ink, or none when items of different kinds share it.
// The pieces that find_glyphs drops (specks, dots, rules) are taken too
// (glyphs_and_marks): the dots and commas of numbers are among them.
#include "kind_lines.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw_displays.h"
#include "rng.h"
#include "scan.h"

namespace zelk_tools {

namespace {

// Turns random text into labelled training glyphs, driven by kind_samples_of_face, which seeds one
// Rng for each line. make_line first picks what stands on the line as LineItems; these are then
// laid out as Placed items at a running x, painted, degraded and handed to label_glyphs. Painting
// and labelling share one rule: the item at index i is painted in the id picture with colour i +
// 1, and colour 0 is bare paper. The item vector therefore must not change between painting and
// voting. The random choices come from one stream per line, so an added or removed draw changes
// what follows on that line.
constexpr int kDigit = static_cast<int>(GlyphKind::digit);
constexpr int kOther = static_cast<int>(GlyphKind::other);
using zelk_tools::Bitmap;

// Characters without a case of their own fall to kOther, so a semicolon or a percent sign teaches
// "no digit". The long dash U+2014 is also kOther, while the three shorter dashes share one kind.
int kind_of_char(char32_t c) {
    if (c >= U'0' && c <= U'9') return kDigit;
    switch (c) {
        case U'.': return static_cast<int>(GlyphKind::dot);
        case U',': return static_cast<int>(GlyphKind::comma);
        case U'/': return static_cast<int>(GlyphKind::slash);
        case U'-':
        case U'\u2212':  // minus sign
        case U'\u2013':  // en dash
            return static_cast<int>(GlyphKind::hyphen);
        case U':': return static_cast<int>(GlyphKind::colon);
        default: return kOther;
    }
}

// The values from dot to colon are separators that get a kind of their own in drawn(); those from
// stroke on keep the default kOther. none marks an item that is not a drawn shape.
enum class Shape { none, dot, comma, slash, hyphen, colon, stroke, blot, speck, hrule, vrule, corner };

// One field at a time says what the item is. The layout loop tests display, hand, shape and then
// ch, in that order. The items are built by position, so reordering the fields would silently
// change their meaning.
struct LineItem {
    char32_t ch = 0;  // a printed character (' ' a space)
    int hand = -1;    // a handwritten digit: index into HandDigits
    Shape shape = Shape::none;
    // For example, 37 is digit 7 in style 3; the layout loop splits it with / 10 and % 10.
    int display = -1;  // a seven-segment or dot-matrix digit: style x 10 + digit
};

// Letters are picked by index, so repeats act as weights: e stands here 3 times in 42 entries. The
// string has to start with a to j, because text_token takes its first ten characters as plain
// filler.
const std::u32string kLower = U"abcdefghijklmnopqrstuvwxyzeeaaiioonnrrsstt";
const std::u32string kUpper = U"ABCDEFGHIJKLMNOPQRSTUVWXYZEAIONRST";
const std::u32string kLookalike = U"OoQlIiLSsBZzgqGDbTtJj";
// kind_of_char gives kOther for each of these, so they serve as counterexamples to digits and
// separators.
const std::u32string kSymbols = U"()%\u00b0\u20ac$#+=*;'\"!?&@_[]<>~|\u00a3\u00a7\u2014{}^`\u00ab\u00bb";
const std::u32string kAccented = U"\u00e4\u00f6\u00fc\u00c4\u00d6\u00dc\u00df\u00e9\u00e8\u00e1\u00f1\u00e7\u00c9";
// Labels are split into characters before they are labelled, so "km/h" yields a real slash between
// letters and "Total:" a real colon.
const char32_t* const kLabels[] = {
    U"No.", U"Total:", U"Ref", U"kg", U"EUR", U"Tel.", U"Invoice", U"Date", U"Nr.", U"Qty", U"USD", U"Fax",
    U"ID", U"Page", U"Item", U"Amount", U"Price", U"VAT", U"Sum", U"cm", U"mm", U"km/h", U"pcs", U"Box", U"Lot",
    U"Order", U"Phone", U"Time", U"Net", U"Tax", U"Balance", U"Due", U"Code", U"Account", U"IBAN", U"Zip",
    U"Room", U"Seat", U"Gate", U"Flight", U"NO", U"SOLD", U"BOX", U"ZONE", U"Blvd.", U"St.", U"Ltd.", U"Inc.",
    U"g", U"l", U"ml", U"h", U"min", U"Oct.", U"Sept.", U"Mr.", U"Mrs.", U"Dr.", U"p.", U"pp.", U"ca.", U"etc.",
};

// Leading zeros are allowed, so three digits may read "007".
std::u32string digits(Rng& rng, int n) {
    std::u32string s;
    for (int i = 0; i < n; ++i) s += static_cast<char32_t>(U'0' + rng.below(10));
    return s;
}

// A number from 1 to hi with a leading zero, such as 7 as "07"; "00" does not occur. hi may be at
// most 99, since v / 10 has to stay one digit.
std::u32string two(Rng& rng, int hi) {
    const int v = 1 + static_cast<int>(rng.below(static_cast<std::uint64_t>(hi)));
    std::u32string s;
    s += static_cast<char32_t>(U'0' + v / 10);
    s += static_cast<char32_t>(U'0' + v % 10);
    return s;
}

// A number as documents write them.
std::u32string number(Rng& rng) {
    // All fourteen forms are equally likely. Examples are "4,217.50" for case 1, "2037-04-19" for
    // case 8 and "7:05:42" for the last. Days stop at 28, so each date exists in whatever month is
    // drawn.
    switch (rng.below(14)) {
        case 0: return digits(rng, 1 + static_cast<int>(rng.below(6)));
        case 1: return digits(rng, 1) + U"," + digits(rng, 3) + U"." + digits(rng, 2);
        case 2: return digits(rng, 1) + U"." + digits(rng, 3) + U"," + digits(rng, 2);
        case 3: return two(rng, 28) + U"/" + two(rng, 12) + U"/" + U"20" + digits(rng, 2);
        case 4: return two(rng, 23) + U":" + two(rng, 59);
        case 5: return digits(rng, 3) + U"-" + digits(rng, 4);
        case 6: return U"-" + digits(rng, 1 + static_cast<int>(rng.below(3)));
        case 7: return digits(rng, 1) + U"." + digits(rng, 2);
        case 8: return U"20" + digits(rng, 2) + U"-" + two(rng, 12) + U"-" + two(rng, 28);
        case 9: return digits(rng, 2) + U"," + digits(rng, 2);
        case 10: return two(rng, 28) + U"." + two(rng, 12) + U"." + U"20" + digits(rng, 2);
        case 11: return digits(rng, 1 + static_cast<int>(rng.below(3))) + U"%";
        case 12: return U"(" + digits(rng, 2 + static_cast<int>(rng.below(3))) + U")";
        default: return digits(rng, 1 + static_cast<int>(rng.below(2))) + U":" + two(rng, 59) + U":" + two(rng, 59);
    }
}

// The length is uniform from lo to hi, both included. letters must not be empty and hi not below
// lo; a lo of at least 1 guarantees the first character that text_token may overwrite.
std::u32string word(Rng& rng, const std::u32string& letters, int lo, int hi) {
    const int n = lo + static_cast<int>(rng.below(static_cast<std::uint64_t>(hi - lo + 1)));
    std::u32string s;
    for (int i = 0; i < n; ++i) s += letters[rng.below(letters.size())];
    return s;
}

// The limits on u are cumulative: 30 % plain words, 10 % lookalikes, 18 % labels, 30 % numbers, 7
// % symbols and 5 % accented words.
std::u32string text_token(Rng& rng) {
    const double u = rng.unit();
    std::u32string t;
    if (u < 0.30) {
        t = word(rng, kLower, 1, 9);
        const double c = rng.unit();
        // 30 % of the words get a capital first letter, the next 15 % are redrawn wholly in
        // capitals, and the rest stay in lower case.
        if (c < 0.3) t[0] = kUpper[rng.below(kUpper.size())];
        else if (c < 0.45) for (char32_t& ch : t) ch = kUpper[rng.below(kUpper.size())];
    } else if (u < 0.40) {
        // 21 of the 31 entries come from kLookalike, so about two picks in three are letters
        // easily taken for digits.
        t = word(rng, kLookalike + kLower.substr(0, 10), 1, 6);
    } else if (u < 0.58) {
        t = kLabels[rng.below(std::size(kLabels))];
    } else if (u < 0.88) {
        t = number(rng);
    } else if (u < 0.95) {
        t = word(rng, kSymbols, 1, 2);
    } else {
        t = word(rng, kAccented + kLower, 2, 7);
    }
    // Punctuation after words and numbers.
    const double p = rng.unit();
    // Cumulative again: 8 % dot, 6 % comma, 3 % colon, 3 % semicolon, 2 % each for ! and ?, and 76
    // % nothing. A label that already ends in a dot can get a second one.
    if (p < 0.08) t += U'.';
    else if (p < 0.14) t += U',';
    else if (p < 0.17) t += U':';
    else if (p < 0.20) t += U';';
    else if (p < 0.22) t += U'!';
    else if (p < 0.24) t += U'?';
    return t;
}

// Chooses the content only; positions and sizes come later. hand_count is the number of digit
// pictures, and each hand index stays below it. A handwritten line still mixes in printed tokens
// unless it is a number alone.
std::vector<LineItem> make_line(Rng& rng, bool handwritten, int hand_count) {
    std::vector<LineItem> line;
    auto space = [&] { line.push_back(LineItem{U' ', -1, Shape::none}); };
    auto text = [&](const std::u32string& s) {
        for (const char32_t c : s) line.push_back(LineItem{c, -1, Shape::none});
    };
    // A display's number (a meter, a clock), maybe beside a printed label.
    if (!handwritten && rng.unit() < 0.08) {
        if (rng.unit() < 0.5) {
            text(kLabels[rng.below(std::size(kLabels))]);
            space();
        }
        // One range covers both families of display styles; the style is packed with the digit
        // into LineItem::display.
        const int style = static_cast<int>(rng.below(kSegmentStyles + kDotStyles));
        const int n = 1 + static_cast<int>(rng.below(6));
        if (rng.unit() < 0.1) line.push_back(LineItem{0, -1, Shape::hyphen});
        for (int i = 0; i < n; ++i) {
            line.push_back(LineItem{0, -1, Shape::none, style * 10 + static_cast<int>(rng.below(10))});
            // The test i + 1 < n keeps separators between digits, never after the last one.
            if (i + 1 < n && rng.unit() < 0.15) {
                static const Shape seps[] = {Shape::dot, Shape::colon, Shape::hyphen};
                line.push_back(LineItem{0, -1, seps[rng.below(3)]});
            }
        }
        if (rng.unit() < 0.4) {
            space();
            text(kLabels[rng.below(std::size(kLabels))]);
        }
        return line;
    }
    // Some lines are a number alone, as zelk-read is given them (handwritten
    // ones, digits alone).
    const bool alone = rng.unit() < 0.15;
    // A printed number returns here as a whole; a handwritten one goes on as a single token.
    if (alone && !handwritten) {
        text(number(rng));
        return line;
    }
    const int tokens = alone ? 1 : 2 + static_cast<int>(rng.below(6));
    for (int t = 0; t < tokens; ++t) {
        if (t > 0) space();
        // For a number alone, u is forced to 0 so that the handwritten branch is taken, which
        // needs hand_count above 0.
        const double u = alone ? 0.0 : rng.unit();
        // On handwritten lines this gives 55 % handwritten numbers, 38 % text and 7 % shapes. On
        // printed lines the test fails, so text takes the whole 93 %.
        if (handwritten && hand_count > 0 && u < 0.55) {
            // A handwritten number, maybe with drawn separators inside.
            const int n = 1 + static_cast<int>(rng.below(6));
            if (rng.unit() < 0.1) line.push_back(LineItem{0, -1, Shape::hyphen});
            for (int i = 0; i < n; ++i) {
                line.push_back(LineItem{0, static_cast<int>(rng.below(static_cast<std::uint64_t>(hand_count))), Shape::none});
                if (i + 1 < n && rng.unit() < 0.15) {
                    static const Shape seps[] = {Shape::dot, Shape::comma, Shape::slash, Shape::hyphen, Shape::colon};
                    line.push_back(LineItem{0, -1, seps[rng.below(5)]});
                }
            }
        } else if (u < 0.93) {
            text(text_token(rng));
        } else {
            // stroke and speck are listed twice, so each comes up in 2 of 8 draws and the others
            // in 1 of 8.
            static const Shape drawn[] = {Shape::stroke, Shape::blot, Shape::speck, Shape::hrule,
                                          Shape::vrule,  Shape::corner, Shape::speck, Shape::stroke};
            line.push_back(LineItem{0, -1, drawn[rng.below(std::size(drawn))]});
        }
    }
    return line;
}

// One item laid on the line: what to paint and what it is.
struct Placed {
    // In picture coordinates, before the painters' slight rotation.
    QPainterPath path;
    double pen = 0;     // stroke width; 0: filled only
    bool fill = true;
    // Display digits use this field as well. When it is set, the path, pen and fill are ignored in
    // painting.
    QImage hand;        // a handwritten digit (ARGB, ink opaque), drawn into rect
    QRectF rect;
    int kind = kOther;
    // Set for characters printed from the font; it stays 0 for pictures and drawn shapes.
    char32_t ch = 0;
    // Set for digit pictures from HandDigits and for each shape made by drawn(), so also for a
    // separator between display digits.
    bool handwritten = false;
};

QPainterPath ellipse(double cx, double cy, double rx, double ry) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), rx, ry);
    return p;
}

// A drawn shape at x on the baseline of digit height h; returns its advance.
double drawn(Shape s, Rng& rng, double x, double base, double h, Placed* out) {
    // y grows downwards, so base minus something lies above the baseline. The returned advance
    // includes the gap to the next item.
    QPainterPath p;
    out->handwritten = true;
    // Drawn before the switch for all shapes, even those that do not use it, so moving it into the
    // cases would change the random numbers that follow. The lower limit keeps lines visible at
    // small sizes.
    const double pen = std::max(1.5, rng.uniform(0.07, 0.15) * h);
    switch (s) {
        case Shape::dot: {
            // At h = 20 the smallest draw gives a radius of 1.0, which is raised to 1.2 pixels.
            const double r = std::max(1.2, rng.uniform(0.05, 0.1) * h);
            out->path = ellipse(x + r, base - r + rng.uniform(-0.03, 0.03) * h, r * rng.uniform(0.8, 1.2), r);
            out->kind = static_cast<int>(GlyphKind::dot);
            return 2 * r + 0.2 * h;
        }
        case Shape::comma: {
            const double r = std::max(1.2, rng.uniform(0.05, 0.09) * h);
            p = ellipse(x + r, base - r, r, r);
            QPainterPath tail;
            // The tail leaves the dot at its right side and curves down to the left, ending 0.18
            // to 0.3 h below the baseline.
            tail.moveTo(x + 1.8 * r, base - r);
            tail.quadTo(x + 1.8 * r, base + 0.15 * h, x - 0.05 * h, base + rng.uniform(0.18, 0.3) * h);
            out->path = p;
            // The tail is converted from a line to an outline, so that dot and tail fit in one
            // filled path without a pen and count as one item.
            out->path.addPath(QPainterPathStroker(QPen(Qt::black, r * 0.9)).createStroke(tail));
            out->kind = static_cast<int>(GlyphKind::comma);
            return 2 * r + 0.25 * h;
        }
        case Shape::slash: {
            const double w = rng.uniform(0.3, 0.6) * h;
            p.moveTo(x, base + rng.uniform(0, 0.1) * h);
            p.lineTo(x + w, base - rng.uniform(0.9, 1.1) * h);
            out->path = p, out->pen = pen, out->fill = false;
            out->kind = static_cast<int>(GlyphKind::slash);
            return w + 0.2 * h;
        }
        case Shape::hyphen: {
            const double w = rng.uniform(0.25, 0.5) * h, y = base - rng.uniform(0.35, 0.55) * h;
            p.moveTo(x, y);
            p.lineTo(x + w, y + rng.uniform(-0.05, 0.05) * h);
            out->path = p, out->pen = pen, out->fill = false;
            out->kind = static_cast<int>(GlyphKind::hyphen);
            return w + 0.25 * h;
        }
        case Shape::colon: {
            const double r = std::max(1.2, rng.uniform(0.05, 0.09) * h);
            out->path = ellipse(x + r, base - r, r, r);
            out->path.addPath(ellipse(x + r + rng.uniform(-0.03, 0.03) * h, base - rng.uniform(0.5, 0.65) * h, r, r));
            out->kind = static_cast<int>(GlyphKind::colon);
            return 2 * r + 0.2 * h;
        }
        case Shape::stroke: {
            const double w = rng.uniform(0.3, 1.6) * h, ht = rng.uniform(0.2, 1.3) * h;
            // The top lies at least ht above the baseline, so the end and control points, and with
            // them the curve, do not go below it, pen width aside.
            const double top = base - rng.uniform(ht, 1.3 * h);
            p.moveTo(x, top + rng.unit() * ht);
            p.cubicTo(x + rng.unit() * w, top + rng.unit() * ht, x + rng.unit() * w, top + rng.unit() * ht, x + w,
                      top + rng.unit() * ht);
            // Filling is off because a brush would close the open curve and paint the area it
            // encloses.
            out->path = p, out->pen = std::max(1.5, rng.uniform(0.04, 0.16) * h), out->fill = false;
            return w + 0.3 * h;
        }
        case Shape::blot: {
            const double rx = rng.uniform(0.12, 0.6) * h, ry = rng.uniform(0.12, 0.6) * h;
            out->path = ellipse(x + rx, base - rng.uniform(0.1, 1.0) * h, rx, ry);
            // The second ellipse can reach 2.1 rx to the right, past the 2 rx of the advance. The
            // excess is at most 0.06 h, which the gap of 0.3 h takes up.
            out->path.addPath(ellipse(x + rx * rng.uniform(0.5, 1.5), base - rng.uniform(0.2, 0.9) * h, rx * 0.6, ry * 0.6));
            return 2 * rx + 0.3 * h;
        }
        case Shape::speck: {
            const double r = std::max(0.8, rng.uniform(0.015, 0.05) * h);
            out->path = ellipse(x + r, base - rng.uniform(0.0, 1.3) * h, r, r * rng.uniform(0.6, 1.4));
            return 2 * r + 0.2 * h;
        }
        case Shape::hrule: {
            const double w = rng.uniform(1.2, 6) * h, t = std::max(1.0, rng.uniform(0.02, 0.1) * h);
            // The rule runs either under the baseline or at least 1.15 h above it, so it clears
            // digits of height h.
            const double y = rng.unit() < 0.5 ? base + rng.uniform(0.1, 0.45) * h : base - rng.uniform(1.15, 1.4) * h;
            p.addRect(QRectF(x, y, w, t));
            out->path = p;
            return w + 0.2 * h;
        }
        case Shape::vrule: {
            const double ht = rng.uniform(1.4, 3) * h, t = std::max(1.0, rng.uniform(0.02, 0.1) * h);
            // The rule ends 0.5 h below the baseline. The longest starts 2.5 h above it, higher
            // than the 1.8 h + 6 pixels the picture has there at larger sizes, and is then clipped
            // at the edge.
            p.addRect(QRectF(x, base + 0.5 * h - ht, t, ht));
            out->path = p;
            return t + 0.4 * h;
        }
        default: {  // a corner of a box
            const double w = rng.uniform(0.4, 2) * h, ht = rng.uniform(0.8, 2) * h, t = std::max(1.0, rng.uniform(0.02, 0.1) * h);
            const double y = base + rng.uniform(0.15, 0.4) * h;
            p.addRect(QRectF(x, y - ht, t, ht));
            p.addRect(QRectF(x, y - t, w, t));
            out->path = p;
            return w + 0.3 * h;
        }
    }
}

// Blurs v in place, first along rows and then along columns, which equals one two-dimensional
// Gaussian at far less work. A sigma under 0.2 leaves v as it is, so callers pass 0 for no blur.
void gaussian_blur(std::vector<float>& v, int rows, int cols, double sigma) {
    if (sigma < 0.2) return;
    // Weights past three sigma are negligible. A sigma of 0.5 gives radius 2 and five weights.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> k(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += k[static_cast<std::size_t>(i + radius)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
    // With weights that sum to 1, flat areas keep their value and ink stays between 0 and 1, as
    // the later mapping to grey expects.
    for (float& x : k) x /= sum;
    // Each pass needs unmodified input, so the row pass writes here and the column pass reads from
    // here while it overwrites v. Both repeat the edge pixel beyond the border.
    std::vector<float> tmp(v.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            float acc = 0;
            for (int i = -radius; i <= radius; ++i)
                acc += k[static_cast<std::size_t>(i + radius)] * v[static_cast<std::size_t>(r) * cols + std::clamp(c + i, 0, cols - 1)];
            tmp[static_cast<std::size_t>(r) * cols + c] = acc;
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            float acc = 0;
            for (int i = -radius; i <= radius; ++i)
                acc += k[static_cast<std::size_t>(i + radius)] *
                       tmp[static_cast<std::size_t>(std::clamp(r + i, 0, rows - 1)) * cols + c];
            v[static_cast<std::size_t>(r) * cols + c] = acc;
        }
}

// The handwritten digit as an ARGB picture, ink opaque black.
QImage hand_image(const std::string& path) {
    QImage src(QString::fromStdString(path));
    // An unreadable file gives a null picture, and the layout loop then leaves the digit out.
    if (src.isNull()) return {};
    src = src.convertToFormat(QImage::Format_Grayscale8);
    QImage out(src.width(), src.height(), QImage::Format_ARGB32);
    for (int r = 0; r < src.height(); ++r) {
        const uchar* in = src.constScanLine(r);
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(r));
        // Darkness becomes opacity: a grey of 55 gets alpha 200 and white paper becomes fully
        // clear, so the square around a digit does not cover its neighbours.
        for (int c = 0; c < src.width(); ++c) o[c] = qRgba(0, 0, 0, 255 - in[c]);
    }
    return out;
}

// The ink of a display digit, cropped, as an ARGB picture; null without ink.
QImage display_image(const Bitmap& b) {
    // The limits start inside out, so the first ink pixel sets all four; bottom is still -1 when
    // there was none.
    int top = b.rows, left = b.cols, bottom = -1, right = -1;
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.cols; ++c)
            if (b.at(r, c)) top = std::min(top, r), bottom = std::max(bottom, r), left = std::min(left, c), right = std::max(right, c);
    if (bottom < 0) return {};
    // Cropping to the ink lets the caller stand the digit exactly on the baseline and advance by
    // its true width.
    QImage out(right - left + 1, bottom - top + 1, QImage::Format_ARGB32);
    for (int r = top; r <= bottom; ++r) {
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(r - top));
        for (int c = left; c <= right; ++c) o[c - left] = b.at(r, c) ? qRgba(0, 0, 0, 255) : 0u;
    }
    return out;
}

// The picture tinted with one colour where it has ink.
QImage tinted(const QImage& hand, QRgb colour) {
    QImage out = hand.copy();
    for (int r = 0; r < out.height(); ++r) {
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(r));
        // Each pixel becomes fully opaque or fully clear. A half-transparent edge would blend with
        // the colour below and give the number of some other item.
        for (int c = 0; c < out.width(); ++c) o[c] = qAlpha(o[c]) >= 64 ? (colour | 0xff000000u) : 0u;
    }
    return out;
}

// The glyphs of one painted line, labelled.
void label_glyphs(const std::vector<Placed>& items, const QImage& ids, Image* grey, const KindLineOptions& o,
                  std::vector<KindSample>* out) {
    // Without a black and white picture the line adds no samples.
    ImagePtr ink = binarize_scan(grey);
    if (!ink) return;
    const GlyphMap map = find_glyphs(ink.get());
    // A cutter supplied in the options takes the place of glyphs_and_marks; the voting below is
    // the same for both.
    const std::vector<Glyph> glyphs = o.cut ? o.cut(map) : glyphs_and_marks(map);
    // Each glyph's ink by item, and each item's ink over all glyphs.
    std::vector<std::vector<int>> all_votes;
    // Slot 0 counts pixels on bare paper, so item i votes in slot i + 1 and the vectors need one
    // place more than there are items.
    std::vector<int> glyph_ink(glyphs.size(), 0), item_ink(items.size() + 1, 0);
    for (std::size_t gi = 0; gi < glyphs.size(); ++gi) {
        const Glyph& g = glyphs[gi];
        // Indexed by the label values of the map, so that ink of a neighbour reaching into this
        // box is not counted.
        const std::vector<char> mine = glyph_labels(map, g);
        std::vector<int> votes(items.size() + 1, 0);
        for (int r = g.box.top; r <= g.box.bottom; ++r) {
            const QRgb* idrow = reinterpret_cast<const QRgb*>(ids.constScanLine(r));
            for (int c = std::max(g.from(r), g.box.left); c <= std::min(g.to(r), g.box.right); ++c)
                if (mine[static_cast<std::size_t>(map.label[static_cast<std::size_t>(r) * map.cols + c])]) {
                    ++glyph_ink[gi];
                    // The mask drops the top byte of the pixel and leaves the item number.
                    const auto id = static_cast<std::size_t>(idrow[c] & 0xffffffu);
                    if (id < votes.size()) ++votes[id], ++item_ink[id];
                }
        }
        all_votes.push_back(std::move(votes));
    }
    std::vector<GlyphBox> boxes;
    std::vector<ImagePtr> crops;
    std::vector<int> kinds;
    std::vector<char32_t> chars;
    std::vector<char> hands;
    // A second loop is needed because item_ink is complete only after all glyphs have voted, and
    // the test for cut pieces compares with that total.
    for (std::size_t gi = 0; gi < glyphs.size(); ++gi) {
        const Glyph& g = glyphs[gi];
        const GlyphBox box = glyph_ink_box(map, g);
        // A glyph without ink is skipped before anything is stored. The five vectors grow
        // together, so their index may differ from gi.
        if (box.bottom < 0) continue;
        const std::vector<int>& votes = all_votes[gi];
        const int total = glyph_ink[gi];
        // The search starts behind slot 0, so paper cannot win. It needs at least one item, which
        // the caller ensures.
        const std::size_t best = static_cast<std::size_t>(std::max_element(votes.begin() + 1, votes.end()) - votes.begin());
        // -1 means no sample is written, though the box still counts for the line geometry.
        int kind = -1;
        char32_t ch = 0;
        bool hand = false;
        if (votes[best] == 0) {
            kind = kOther;  // dirt of the paper
        } else {
            const Placed& it = items[best - 1];
            // Only items with at least a tenth of the glyph's ink count here, so a grazing
            // neighbour does not matter. Take 200 ink pixels, 120 of one digit and 80 of another,
            // neither cut: the kinds agree and the glyph is a digit. If the 80 belong to a comma,
            // the best item has under three quarters, the kinds differ, and the glyph stays -1.
            bool mixed_kinds = false, all_digits = true;
            for (std::size_t i = 1; i < votes.size(); ++i)
                if (votes[i] * 10 >= total) {
                    mixed_kinds |= items[i - 1].kind != it.kind;
                    all_digits &= items[i - 1].kind == kDigit;
                }
            // A piece of a digit or separator cut apart is no kind of its own:
            // left out (a piece of a letter is still no digit).
            if (votes[best] * 5 < item_ink[best] * 3 && it.kind != kOther) kind = -1;
            else if (votes[best] * 4 >= total * 3 || !mixed_kinds) kind = it.kind;
            else if (all_digits) kind = kDigit;
            else {
                // Letters and symbols together are still no digit; with a digit
                // or a separator among them the glyph is no one kind.
                bool any_number_part = false;
                for (std::size_t i = 1; i < votes.size(); ++i)
                    if (votes[i] * 10 >= total) any_number_part |= items[i - 1].kind != kOther;
                if (!any_number_part) kind = kOther;
            }
            // For merged glyphs this is the character of the item with the most ink.
            ch = it.ch;
            hand = it.handwritten;
        }
        boxes.push_back(box);
        crops.push_back(kind >= 0 ? crop_scan_glyph(map, g, box) : nullptr);
        kinds.push_back(kind);
        chars.push_back(ch);
        hands.push_back(hand);
    }
    // Measured from all boxes, including those left out as samples, since the geometry describes
    // the whole line.
    const LineGeometry line = line_geometry(boxes);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (kinds[i] < 0 || !crops[i]) continue;
        KindSample s;
        if (!kind_features(crops[i].get(), boxes[i], line, &s.features)) continue;
        s.kind = kinds[i];
        s.character = chars[i];
        s.handwritten = hands[i] != 0;
        // The height measured from the boxes, not the height h the line was drawn with.
        s.cap_height = line.cap_height;
        out->push_back(std::move(s));
    }
}

}  // namespace

// Appends samples to out and keeps what is there. False means that the font could not be used; a
// true result may still add no samples, as lines that fail are skipped.
bool kind_samples_of_face(const std::string& face, const HandDigits& hand, const KindLineOptions& o,
                          std::vector<KindSample>* out) {
    // 256 is only the size for measuring; outlines are scaled to each line's height later.
    QRawFont font(QString::fromStdString(face), 256);
    if (!font.isValid()) return false;
    const QList<quint32> zero = font.glyphIndexesForString(QStringLiteral("0"));
    const double zero_height = font.pathForGlyph(zero.value(0)).boundingRect().height();
    // The height of the zero is the divisor of the scale k, so a face without a drawn zero is
    // refused.
    if (zero_height <= 0) return false;
    // The name without its folder goes into the seeds, so moving the font file does not change its
    // lines. Without a slash, npos + 1 wraps to 0 and the whole string is kept.
    const std::string name = face.substr(face.find_last_of('/') + 1);
    for (int li = 0; li < o.lines; ++li) {
        // Seeded from face name, line number and o.seed, so a line does not depend on which lines
        // or faces were made before it.
        Rng rng(hash_text(name + "/" + std::to_string(li), o.seed * 0x9E3779B97F4A7C15ULL + 7));
        const bool handwritten = !hand.paths.empty() && rng.unit() < o.hand_share;
        const std::vector<LineItem> line_items = make_line(rng, handwritten, static_cast<int>(hand.paths.size()));
        // Digit height on a log scale, each line of a face in its own stratum.
        const double lo = std::log(o.min_height), hi = std::log(o.max_height + 1.0);
        // Steps of 5 spread the sizes: with 12 lines and no offset the strata run 0, 5, 10, 3, 8,
        // 1 and so on, each once. The offset from the name varies which line gets which size.
        const int stratum = static_cast<int>((li * 5 + hash_text(name) % 7) % static_cast<std::uint64_t>(o.lines));
        // Equal steps in the logarithm give equal ratios. From 10 to 39 the upper end is log 40,
        // so the middle of the range is a height of 20, not 25. min_height must be above 0.
        const double h = std::exp(lo + (stratum + rng.unit()) / o.lines * (hi - lo));
        // A zero 180 units high drawn at h = 30 gives k = 1/6.
        const double k = h / zero_height;
        // The 1.4 h above the baseline holds the tallest handwritten square, which rises 1.6 x
        // 0.87, about 1.39 h. For h = 20 the margin is 14 and the baseline is at 42.
        const double margin = 0.4 * h + 6, base = margin + 1.4 * h;
        const double bold = rng.unit() < 0.2 ? rng.uniform(0.01, 0.05) * h : 0.0;
        const double spacing = rng.uniform(0.0, 0.06) * h * (rng.unit() < 0.3 ? 1 : 0);
        std::vector<Placed> items;
        double x = margin;
        for (const LineItem& s : line_items) {
            Placed p;
            if (s.display >= 0) {
                // The item's position is part of the hash, so the same digit twice on a line can
                // get different variants. The remainder taken below keeps the value within an int.
                const std::uint64_t variant = hash_text(name + "/" + std::to_string(li) + "/" + std::to_string(items.size()));
                const Bitmap b = draw_display_digit(s.display / 10, s.display % 10, static_cast<int>(variant % 100000), 1,
                                                    static_cast<int>(h), static_cast<int>(h), o.seed);
                p.hand = display_image(b);
                // A skipped item neither moves x nor takes a place in items, so the ids stay
                // consecutive.
                if (p.hand.isNull()) continue;
                p.rect = QRectF(x, base - p.hand.height(), p.hand.width(), p.hand.height());
                p.kind = kDigit;
                x += p.hand.width() + h * rng.uniform(0.05, 0.25);
            } else if (s.hand >= 0) {
                p.hand = hand_image(hand.paths[static_cast<std::size_t>(s.hand)]);
                if (p.hand.isNull()) continue;
                const double ht = h * rng.uniform(1.25, 1.6), wd = ht * p.hand.width() / std::max(1, p.hand.height());
                // The digits fill about 70 % of their 28-pixel squares.
                p.rect = QRectF(x - 0.1 * wd, base - ht * 0.87, wd, ht);
                p.kind = kDigit;
                p.handwritten = true;
                x += wd * rng.uniform(0.6, 0.8);
            } else if (s.shape != Shape::none) {
                x += drawn(s.shape, rng, x, base, h, &p);
            } else if (s.ch == U' ') {
                // A space only moves x. It gets no Placed item and so no id.
                x += h * rng.uniform(0.3, 0.7);
                continue;
            } else {
                if (!font.supportsCharacter(s.ch)) continue;
                const QString str = QString::fromUcs4(&s.ch, 1);
                const QList<quint32> gi = font.glyphIndexesForString(str);
                // Index 0 is the font's missing-glyph box, which must not be learnt as the
                // character.
                if (gi.isEmpty() || gi.value(0) == 0) continue;
                const QList<QPointF> adv = font.advancesForGlyphIndexes(gi);
                QTransform t;
                // Qt applies the last operation first: the outline is scaled and then moved. In
                // the other order x and base would be scaled too.
                t.translate(x, base);
                t.scale(k, k);
                p.path = t.map(font.pathForGlyph(gi.value(0)));
                p.pen = bold;
                p.kind = kind_of_char(s.ch);
                p.ch = s.ch;
                x += adv.value(0).x() * k + spacing;
            }
            // The position in this vector fixes the item's id, its index plus 1.
            items.push_back(std::move(p));
        }
        if (items.empty()) continue;
        // Below the baseline there is 0.7 h for descenders and tails, plus the margin; h = 20
        // gives 70 rows.
        const int cols = static_cast<int>(std::ceil(x + margin)), rows = static_cast<int>(std::ceil(base + 0.7 * h + margin));
        const double angle = rng.unit() < 0.5 ? 0.0 : rng.uniform(-1.5, 1.5);
        QImage grey(cols, rows, QImage::Format_Grayscale8);
        QImage ids(cols, rows, QImage::Format_RGB32);
        grey.fill(255);
        ids.fill(0);
        {
            // Both painters live only in this block, so they have finished before the pixels are
            // read below.
            QPainter pg(&grey), pi(&ids);
            pg.setRenderHint(QPainter::Antialiasing, true);
            pg.setRenderHint(QPainter::SmoothPixmapTransform, true);
            for (QPainter* p : {&pg, &pi}) {
                // Turns the line about the centre of the picture. Both painters get the same
                // transform, otherwise the ids would not lie under their ink.
                p->translate(cols / 2.0, rows / 2.0);
                p->rotate(angle);
                p->translate(-cols / 2.0, -rows / 2.0);
            }
            for (std::size_t i = 0; i < items.size(); ++i) {
                const Placed& it = items[i];
                const QColor id = QColor::fromRgb(static_cast<QRgb>(i + 1));
                if (!it.hand.isNull()) {
                    pg.drawImage(it.rect, it.hand);
                    // This painter has no smoothing hint, so scaling copies whole pixels and
                    // invents no mixed ids.
                    pi.drawImage(it.rect, tinted(it.hand, static_cast<QRgb>(i + 1)));
                    continue;
                }
                // In Qt a pen of width 0 still draws a thin line, so filled shapes need NoPen.
                pg.setPen(it.pen > 0 ? QPen(Qt::black, it.pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) : QPen(Qt::NoPen));
                pg.setBrush(it.fill ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
                pg.drawPath(it.path);
                // Two more in width is one pixel more on each side. Where items overlap, the later
                // one owns the pixels.
                pi.setPen(QPen(id, it.pen + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                pi.setBrush(it.fill ? QBrush(id) : QBrush(Qt::NoBrush));
                pi.drawPath(it.path);
            }
        }
        std::vector<float> v(static_cast<std::size_t>(rows) * cols);
        for (int r = 0; r < rows; ++r) {
            const uchar* line = grey.constScanLine(r);
            // Inverted to an ink amount, 0 for paper and 1 for full ink. Rows are read one by one
            // because a QImage may pad them.
            for (int c = 0; c < cols; ++c) v[static_cast<std::size_t>(r) * cols + c] = 1.0f - line[c] / 255.0f;
        }
        // 40 % of the lines stay sharp. The upper limit of sigma grows with the size, to 1.0 at h
        // = 40.
        gaussian_blur(v, rows, cols, rng.unit() < 0.4 ? 0.0 : rng.uniform(0.3, 0.6 + 0.01 * h));
        // The ranges keep paper and ink at least 100 grey levels apart before blur and noise.
        const double paper = rng.uniform(190, 255), ink_level = rng.uniform(0, 90);
        const double noise = rng.unit() < 0.5 ? 0.0 : rng.uniform(2, 30);
        ImagePtr image(newimage(rows, cols));
        if (!image) continue;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // With paper 220 and ink 20, a pixel with a quarter of full ink becomes 170.
                double g = paper - (paper - ink_level) * v[static_cast<std::size_t>(r) * cols + c];
                if (noise > 0) g += rng.uniform(-noise, noise);
                // Noise can leave the byte range: 250 + 30 is 280, which the cast alone would wrap
                // to 24.
                image->data[r][c] = static_cast<unsigned char>(std::clamp(std::lround(g), 0L, 255L));
            }
        // Only the first line of a face is saved as a sample picture, with its noise, as
        // binarize_scan will get it.
        if (li == 0 && !o.pictures.empty()) {
            QImage shown(cols, rows, QImage::Format_Grayscale8);
            for (int r = 0; r < rows; ++r) std::copy_n(image->data[r], cols, shown.scanLine(r));
            shown.save(QString::fromStdString(o.pictures + "/" + name + ".png"));
        }
        label_glyphs(items, ids, image.get(), o, out);
    }
    return true;
}

}  // namespace zelk_tools
