// document.cpp - read_page: a page's text lines read into numbers.
//
// The page is made ink and paper once.  Its text lines are found by
// find_text_lines (skewed and turned pages come out upright, a one-line
// image as itself); a page turned 180 degrees is told by reading its
// longest lines both ways.  Each line is read by read_text_line: its glyphs
// told digits, separators and other marks by the kind model, its words
// parsed into text and numbers, the digits read by the Reader's method.
// The boxes of a line image are mapped back onto the page.
#include "document.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iterator>
#include <utility>

#include "glyph_kinds.h"

namespace zelk {

namespace {

// A number read less surely than this is left out: on the tuning
// documents, most such were letters, symbols or dirt read as digits.
constexpr double kLeastNumber = 0.2;
// Below this confidence a number is uncertain (more likely wrong than
// right), unless the options say otherwise.
constexpr float kDefaultMinConfidence = 0.5f;
// A line of one or two glyphs lower than this share of the page's usual
// line is dirt.
constexpr double kSpeckLine = 0.6;
// A rule found alone must be this many times as long as the line's glyphs
// are high to be taken out.
constexpr double kLeastRule = 2.0;
// Pixels: smaller pieces are specks whatever the size of the others.
constexpr int kLeastPiece = 4;
// Pixels of an image small enough to count its glyphs before its lines are
// looked for.
constexpr long long kSmallImage = 1'000'000;
// A piece at a field's side narrower than the field's glyphs' height over
// this is a neighbour's sliver.
constexpr int kSliver = 4;
// Weight of the feet lining up better than the heads in a line's score.
constexpr double kFeetWeight = 1.0;
// A line of the page as it came must read this much worse than turned over
// for the page to be turned: lines of 0, 1 and 8 read about as well upside
// down.
constexpr double kUprightBonus = 0.06;
// A page of one line that reads this surely as it came is taken as upright.
constexpr double kSureUpright = 0.75;
// A glyph read as a letter, a symbol or a separator says less for a line's
// being upright than a digit read surely and fitting the templates well: a
// digit on its head is often "not a digit".
constexpr double kOtherEvidence = 0.6;

ThresholdMethod threshold_method(Threshold t) {
    switch (t) {
        case Threshold::otsu: return ThresholdMethod::otsu;
        case Threshold::sauvola: return ThresholdMethod::sauvola;
        case Threshold::flattened: break;
    }
    return ThresholdMethod::flattened;
}

// A box of a line image as the smallest box of the page that holds it.
Box page_box(const TextLine& line, const GlyphBox& b) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (int corner = 0; corner < 4; ++corner) {
        const double x = corner & 1 ? b.right + 0.5 : b.left - 0.5;
        const double y = corner & 2 ? b.bottom + 0.5 : b.top - 0.5;
        double col = 0, row = 0;
        line_to_page(line, x, y, &col, &row);
        x0 = std::min(x0, col), x1 = std::max(x1, col);
        y0 = std::min(y0, row), y1 = std::max(y1, row);
    }
    const int left = static_cast<int>(std::lround(x0 + 0.5)), top = static_cast<int>(std::lround(y0 + 0.5));
    const int right = static_cast<int>(std::lround(x1 - 0.5)), bottom = static_cast<int>(std::lround(y1 - 0.5));
    return {left, top, std::max(1, right - left + 1), std::max(1, bottom - top + 1)};
}

// A number's confidence as the share of numbers of that raw confidence
// (the geometric mean of its glyphs') that are right: the isotonic fit to
// the numbers of the tuning documents, printed and handwritten
// (tools/docs/calibrate.py prints these knots), linear between them.
double calibrated(double raw) {
    static constexpr std::pair<double, double> kKnots[] = {
        {0.0, 0.0},   {0.33, 0.0},  {0.38, 0.12}, {0.47, 0.28}, {0.55, 0.45}, {0.63, 0.57}, {0.70, 0.68},
        {0.725, 0.78}, {0.76, 0.82}, {0.79, 0.88}, {0.81, 0.90}, {0.86, 0.93}, {0.895, 0.99}, {1.0, 1.0}};
    if (raw <= 0) return 0;
    for (std::size_t i = 1; i < std::size(kKnots); ++i)
        if (raw <= kKnots[i].first) {
            const auto [x0, y0] = kKnots[i - 1];
            const auto [x1, y1] = kKnots[i];
            return y0 + (y1 - y0) * (raw - x0) / (x1 - x0);
        }
    return 1;
}

Glyph public_glyph(const TextLine& where, const zelk_read::ReadGlyph& g) {
    Glyph out;
    out.box = page_box(where, g.box);
    out.answer = g.answer;
    out.confidence = g.confidence;
    out.runner_up = g.runner_up;
    out.runner_up_confidence = g.runner_up_confidence;
    return out;
}

// remove_rules on the line, kept only where what it found is surely ruling:
// boxes, or a rule at least twice as long as the line's glyphs are high.
// A hyphen between digits or the bar of a 5 alone is no rule, and a line
// of text alone keeps its ink as it is.
RuleReport take_out_rules(Image* ink) {
    ImagePtr ruled(try_copy(ink));
    if (!ruled) throw Error(ErrorKind::no_storage, "no storage for the image");
    RuleReport report = remove_rules(ruled.get());
    if (report.boxes.empty() && report.rules.empty()) return report;
    const int h = find_glyphs(ink).line_height;
    bool sure = !report.boxes.empty();
    for (const GlyphBox& r : report.rules) sure = sure || std::max(r.width(), r.height()) >= kLeastRule * h;
    if (!sure) return {};
    for (int r = 0; r < ink->info->rows; ++r) std::copy_n(ruled->data[r], ink->info->cols, ink->data[r]);
    return report;
}

// The reading of one line image, in page coordinates.
// The readings of line images already read, by their pixels: the page's
// longest lines are read to tell which way up it is, and then again.
class LineCache {
public:
    const zelk_read::ReadTextLine* find(Image* ink) const {
        const std::uint64_t key = hash(ink);
        for (const Entry& e : entries_)
            if (e.key == key && e.rows == ink->info->rows && e.cols == ink->info->cols) return &e.read;
        return nullptr;
    }
    // ink's reading, stored under its pixels as they were.
    const zelk_read::ReadTextLine& add(Image* ink, std::uint64_t key, zelk_read::ReadTextLine read) {
        entries_.push_back(Entry{key, ink->info->rows, ink->info->cols, std::move(read)});
        return entries_.back().read;
    }
    static std::uint64_t hash(Image* ink) {
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (int r = 0; r < ink->info->rows; ++r)
            for (int c = 0; c < ink->info->cols; ++c) h = (h ^ ink->data[r][c]) * 1099511628211ull;
        return h;
    }

private:
    struct Entry {
        std::uint64_t key;
        int rows, cols;
        zelk_read::ReadTextLine read;
    };
    std::deque<Entry> entries_;  // references to readings stay valid
};

// Reads a line's ink image (boxes, comb fields, underlines and grid lines
// taken out of it first: each side of a box would read as a 1), or finds
// its reading in the cache.
const zelk_read::ReadTextLine& read_ink(const ReaderState& state, const zelk_read::LineKinds& kinds, Image* ink,
                                        LineCache* cache, bool rules_out = true) {
    if (const zelk_read::ReadTextLine* known = cache->find(ink)) return *known;
    const std::uint64_t key = LineCache::hash(ink);
    const RuleReport rules = rules_out ? take_out_rules(ink) : RuleReport{};
    std::vector<std::pair<int, int>> gaps;  // the empty positions of boxed fields
    for (const RuleBox& b : rules.boxes)
        if (b.position && b.empty) gaps.emplace_back(b.box.left, b.box.right);
    const GlyphMap map = find_glyphs(ink);
    return cache->add(ink, key,
                      zelk_read::read_text_line(
                          map, [&](Image* glyph) { return recognize_glyph(state.models, glyph); }, kinds, gaps));
}

Line read_line_image(const ReaderState& state, const TextLine& where, const ReadOptions& options,
                     const zelk_read::LineKinds& kinds, LineCache* cache, bool rules_out = true) {
    Line line;
    const zelk_read::ReadTextLine& read = read_ink(state, kinds, where.ink.get(), cache, rules_out);
    if (read.box.bottom < 0) return line;
    line.box = page_box(where, read.box);
    const float min_confidence = options.min_confidence < 0 ? kDefaultMinConfidence : options.min_confidence;
    for (const zelk_read::ReadNumber& n : read.numbers) {
        Number number;
        number.text = n.text;
        number.digits = n.digits;
        number.box = page_box(where, n.box);
        number.confidence = static_cast<float>(calibrated(n.confidence));
        if (number.confidence < kLeastNumber) continue;  // letters or dirt, most likely
        number.uncertain = number.confidence < min_confidence || n.digits.find('?') != std::string::npos;
        for (const zelk_read::ReadGlyph& g : n.glyphs) number.glyphs.push_back(public_glyph(where, g));
        line.numbers.push_back(std::move(number));
    }
    for (const zelk_read::ReadGlyph& g : read.glyphs) line.glyphs.push_back(public_glyph(where, g));
    return line;
}

// The whole ink image as one line, its pixels the page's own.
TextLine whole_line(ImagePtr ink) {
    TextLine t;
    t.page_box = GlyphBox{0, 0, ink->info->rows - 1, ink->info->cols - 1};
    t.ink = std::move(ink);
    return t;
}

ImagePtr ink_of(Image* grey, const ReadOptions& options, bool* negative) {
    Binarization b;
    ImagePtr ink = binarize_scan(grey, threshold_method(options.threshold), &b);
    if (!ink) throw Error(ErrorKind::no_storage, "no storage for the image");
    *negative = *negative || b.negative;
    return ink;
}

// A copy of the field of grey, or a thrown Error when it leaves the image.
ImagePtr crop_field(Image* grey, const Field& f) {
    const int rows = grey->info->rows, cols = grey->info->cols;
    if (f.width < 1 || f.height < 1 || f.x < 0 || f.y < 0 || f.x > cols - f.width || f.y > rows - f.height)
        throw Error(ErrorKind::usage, "field " + std::to_string(f.x) + "," + std::to_string(f.y) + " " +
                                          std::to_string(f.width) + "x" + std::to_string(f.height) +
                                          " does not lie inside the image of " + std::to_string(cols) + "x" +
                                          std::to_string(rows) + " pixels");
    ImagePtr out(try_newimage(f.height, f.width));
    if (!out) throw Error(ErrorKind::no_storage, "no storage for the image");
    for (int r = 0; r < f.height; ++r) std::copy_n(grey->data[f.y + r] + f.x, f.width, out->data[r]);
    return out;
}

// Median absolute deviation from the median, of the values.
double spread(std::vector<int> v) {
    if (v.empty()) return 0;
    auto median = [](std::vector<double>& x) {
        std::nth_element(x.begin(), x.begin() + static_cast<long>(x.size() / 2), x.end());
        return x[x.size() / 2];
    };
    std::vector<double> d(v.begin(), v.end());
    const double m = median(d);
    for (double& x : d) x = std::fabs(x - m);
    return median(d);
}

// How surely a line image reads upright: the mean over its glyphs, as the
// line is read, of how surely each is the digit read or, weighing less,
// whatever else it is; and how much better the glyphs' feet line up than
// their heads do.  A line turned over reads worse: its digits pass for
// letters or read unsurely, and the ascenders of its letters hang below
// the line.
double score_of(const zelk_read::ReadTextLine& read) {
    if (read.glyphs.empty() || read.height <= 0) return 0;
    double sum = 0;
    std::vector<int> tops, bottoms;
    for (const zelk_read::ReadGlyph& g : read.glyphs) {
        sum += (g.answer >= '0' && g.answer <= '9' ? 1.0 : kOtherEvidence) * g.confidence;
        if (g.box.height() * 5 >= read.height * 2) {
            tops.push_back(g.box.top);
            bottoms.push_back(g.box.bottom);
        }
    }
    const double feet = (spread(tops) - spread(bottoms)) / read.height;
    return sum / static_cast<double>(read.glyphs.size()) + kFeetWeight * feet;
}

double line_score(const ReaderState& state, const zelk_read::LineKinds& kinds, Image* line_ink, LineCache* cache) {
    return score_of(read_ink(state, kinds, line_ink, cache));
}

// Erases the slivers of neighbours a field's rectangle cuts at its left and
// right sides: pieces touching a side that are much narrower than the
// field's glyphs are high, which would read as 1s or skew the line's shape.
void trim_field_edges(Image* ink) {
    const GlyphMap map = find_glyphs(ink);
    if (map.line_height <= 0) return;
    const int cols = ink->info->cols;
    for (std::size_t p = 0; p < map.piece_box.size(); ++p) {
        const GlyphBox& b = map.piece_box[p];
        if ((b.left > 0 && b.right < cols - 1) || b.width() * kSliver > map.line_height) continue;
        const int label = static_cast<int>(p) + 1;
        for (int r = b.top; r <= b.bottom; ++r)
            for (int c = b.left; c <= b.right; ++c)
                if (map.label[static_cast<std::size_t>(r) * cols + c] == label) ink->data[r][c] = 1;
    }
}

// The height of a page's text: the median of its lines' heights (across
// them, for a page on its side); 0 without lines.
int text_height(const PageLayout& layout) {
    std::vector<int> heights;
    for (const TextLine& l : layout.lines) heights.push_back(std::min(l.page_box.height(), l.page_box.width()));
    if (heights.empty()) return 0;
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

// How many times an image of small print, text `height` pixels high, is
// enlarged: its text brought to about 40 pixels (2 to 4 times), when it is
// lower than SCAN_SMALL_LINE and the enlarged image stays within the size
// limits; 1 otherwise.
int small_print_scale(Image* ink, int height) {
    if (height <= 0 || height >= SCAN_SMALL_LINE) return 1;
    const int scale = std::clamp((40 + height - 1) / height, 2, 4);
    const long long pixels = static_cast<long long>(ink->info->rows) * ink->info->cols * scale * scale;
    if (pixels > SCAN_MAX_PIXELS || ink->info->rows * scale > SCAN_MAX_SIDE || ink->info->cols * scale > SCAN_MAX_SIDE)
        return 1;
    return scale;
}

// A small image of one piece of ink (a scan of a digit; specks aside: a
// twentieth of the piece and smaller) is its own line, read as it comes: which way up a lone digit
// stands can't be told (a 6, a 9), and the search for lines would read it
// three times.
bool one_piece(Image* ink) {
    if (static_cast<long long>(ink->info->rows) * ink->info->cols > kSmallImage) return false;
    const GlyphMap map = find_glyphs(ink);
    int largest = 0, pieces = 0;
    for (const GlyphBox& b : map.piece_box) largest = std::max({largest, b.height(), b.width()});
    for (const GlyphBox& b : map.piece_box)
        pieces += std::max(b.height(), b.width()) >= std::max(kLeastPiece, largest / 20);
    return pieces == 1;
}

// A line of a glyph or two much lower than the page's lines of text is a
// speck or a hair of the paper, not a number (a page number is as high as
// the text).
void drop_specks(Page* page) {
    std::vector<int> heights;
    for (const Line& l : page->lines)
        if (l.glyphs.size() >= 3) heights.push_back(l.box.height);
    if (heights.size() < 2) return;
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
    const double usual = heights[heights.size() / 2];
    std::erase_if(page->lines, [&](const Line& l) {
        return l.glyphs.size() <= 2 && l.box.height < kSpeckLine * usual;
    });
}

}  // namespace

zelk_read::LineKinds line_kinds(const ReaderState& state) {
    const KindModel* model = &state.models.kinds;
    return [model](const std::vector<Image*>& glyphs, const std::vector<GlyphBox>& boxes) {
        const LineGeometry geometry = line_geometry(boxes);
        std::vector<zelk_read::KindProbabilities> out(glyphs.size());
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            if (glyphs[i] == nullptr) continue;  // no ink: not a digit
            const KindGuess k = classify_kind(*model, glyphs[i], boxes[i], geometry);
            zelk_read::KindProbabilities& o = out[i];
            o.digit = k.p[static_cast<int>(GlyphKind::digit)];
            o.separator = {k.p[static_cast<int>(GlyphKind::dot)], k.p[static_cast<int>(GlyphKind::comma)],
                           k.p[static_cast<int>(GlyphKind::slash)], k.p[static_cast<int>(GlyphKind::hyphen)],
                           k.p[static_cast<int>(GlyphKind::colon)]};
            o.other = k.p[static_cast<int>(GlyphKind::other)];
        }
        return out;
    };
}

std::string line_text(const Line& line, bool digits_only) {
    std::string t;
    for (const Number& n : line.numbers) {
        if (!t.empty()) t += ' ';
        t += digits_only ? n.digits : n.text;
    }
    return t;
}

Page read_page(const ReaderState& state, Image* grey, const ReadOptions& options, bool* negative) {
    Page page;
    page.width = grey->info->cols;
    page.height = grey->info->rows;
    const zelk_read::LineKinds kinds = line_kinds(state);
    LineCache cache;
    if (options.layout == Layout::fields) {
        if (options.fields.empty()) throw Error(ErrorKind::usage, "the fields layout needs at least one field");
        for (const Field& f : options.fields) {
            ImagePtr part = crop_field(grey, f);
            // Small print enlarged before its threshold (binarize_line).
            LineInk line_ink = binarize_line(part.get(), threshold_method(options.threshold));
            if (!line_ink.ink) throw Error(ErrorKind::no_storage, "no storage for the image");
            *negative = *negative || line_ink.info.negative;
            TextLine where = whole_line(std::move(line_ink.ink));
            trim_field_edges(where.ink.get());
            where.to_page[0] = where.to_page[4] = 1.0 / line_ink.scale;
            where.to_page[2] = f.x;
            where.to_page[5] = f.y;
            Line line = read_line_image(state, where, options, kinds, &cache);
            if (line.glyphs.empty()) line.box = {f.x, f.y, f.width, f.height};
            page.lines.push_back(std::move(line));
        }
        return page;
    }
    ImagePtr ink = ink_of(grey, options, negative);
    const bool alone = options.layout != Layout::line && one_piece(ink.get());
    // Small print is read from the grey enlarged: the threshold keeps the
    // strokes' shape, and the glyphs come to the sizes the models know.
    // The page's lines as their shape gives them, not yet told which way up.
    const bool one_line = options.layout == Layout::line || alone;
    LayoutOptions layout;
    layout.upright_bonus = kUprightBonus;
    PageLayout plain;
    if (!one_line) plain = find_text_lines(ink.get(), layout);
    const int scale =
        small_print_scale(ink.get(), one_line ? find_glyphs(ink.get()).line_height : text_height(plain));
    if (scale > 1) {
        ImagePtr big = upsample_grey(grey, scale);
        if (!big) throw Error(ErrorKind::no_storage, "no storage for the image");
        bool ignored = false;
        ink = ink_of(big.get(), options, &ignored);
        if (!one_line) plain = find_text_lines(ink.get(), layout);
    }
    if (one_line) {
        // One piece is a glyph, no box or rule beside it.
        TextLine whole = whole_line(std::move(ink));
        whole.to_page[0] = whole.to_page[4] = 1.0 / scale;
        Line line = read_line_image(state, whole, options, kinds, &cache, !alone);
        if (!line.glyphs.empty()) page.lines.push_back(std::move(line));
        return page;
    }
    auto read_lines = [&](PageLayout& found) {
        page.rotation = found.rotation;
        for (TextLine& where : found.lines) {
            if (!where.ink) throw Error(ErrorKind::no_storage, "no storage for the image");
            for (double& m : where.to_page) m /= scale;
            Line line = read_line_image(state, where, options, kinds, &cache);
            if (!line.glyphs.empty()) page.lines.push_back(std::move(line));
        }
        drop_specks(&page);
        return page;
    };
    // A page of one line (a photo of a number) that reads surely as it came
    // is upright: it needn't be read turned over as well.
    if (plain.lines.size() == 1 && plain.rotation == 0 && plain.lines[0].ink &&
        score_of(read_ink(state, kinds, plain.lines[0].ink.get(), &cache)) >= kSureUpright)
        return read_lines(plain);
    layout.score = [&](Image* line_ink) { return line_score(state, kinds, line_ink, &cache); };
    PageLayout found = find_text_lines(ink.get(), layout);
    return read_lines(found);
}

}  // namespace zelk
