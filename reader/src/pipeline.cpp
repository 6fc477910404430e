// pipeline.cpp - the reading of a loaded scan: ink and paper, the glyphs of
// its line, each read by the method of the Reader (touching ones split), and
// the digits gathered into a Line and a Number of the Result.
//
// A page is read as one line of digits; with fields, each field is cropped
// out of the grey image and read as a line of its own.
#include "pipeline.h"

#include <algorithm>
#include <string>

#include "formats.h"

namespace zelk {

namespace {

// A number whose least sure digit lies below this is uncertain, unless the
// options name another level.
constexpr float kDefaultMinConfidence = 0.5f;

Box box_of(const GlyphBox& b, int dx, int dy) { return {b.left + dx, b.top + dy, b.width(), b.height()}; }

Box union_of(const Box& a, const Box& b) {
    if (a.width <= 0 || a.height <= 0) return b;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

ThresholdMethod threshold_method(Threshold t) {
    switch (t) {
        case Threshold::otsu: return ThresholdMethod::otsu;
        case Threshold::sauvola: return ThresholdMethod::sauvola;
        case Threshold::flattened: break;
    }
    return ThresholdMethod::flattened;
}

char digit_char(int digit) { return digit >= 0 && digit <= 9 ? static_cast<char>('0' + digit) : 0; }

// The glyphs of one grey image (a page or a field) as a line, its boxes
// moved by (dx, dy).  *negative receives the polarity found.
Line read_grey_line(const ReaderState& state, Image* grey, const ReadOptions& options, int dx, int dy,
                    bool* negative) {
    Binarization b;
    ImagePtr ink = binarize_scan(grey, threshold_method(options.threshold), &b);
    if (!ink) throw Error(ErrorKind::no_storage, "no storage for the image");
    *negative = b.negative;
    const GlyphMap map = find_glyphs(ink.get());
    const std::vector<ReadDigit> digits =
        read_line(map, [&](Image* glyph) { return recognize_glyph(state.models, glyph); });
    Line line;
    if (digits.empty()) return line;
    const float min_confidence = options.min_confidence < 0 ? kDefaultMinConfidence : options.min_confidence;
    Number number;
    number.confidence = 1;
    for (const ReadDigit& d : digits) {
        Glyph g;
        g.box = box_of(d.box, dx, dy);
        g.answer = digit_char(d.guess.digit);
        g.confidence = d.guess.confidence;
        g.runner_up = digit_char(d.guess.runner_up);
        g.runner_up_confidence = d.guess.runner_up_score;
        line.glyphs.push_back(g);
        number.box = union_of(number.box, g.box);
        number.confidence = std::min(number.confidence, g.confidence);
        if (g.answer == 0 || g.confidence < min_confidence) number.uncertain = true;
    }
    number.text = line_text(line);
    for (const Glyph& g : line.glyphs)
        if (g.answer >= '0' && g.answer <= '9') number.digits += g.answer;
    if (options.digits_only) number.text = number.digits;
    number.glyphs = line.glyphs;
    line.box = number.box;
    line.numbers.push_back(std::move(number));
    return line;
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

}  // namespace

void read_scan(const ReaderState& state, const ScanFile& file, const ReadOptions& options, Result* result) {
    result->pages_in_file = file.pages;
    if (options.page < 0 || options.page > file.pages)
        throw Error(ErrorKind::usage, "no page " + std::to_string(options.page) + " in a file of " +
                                          std::to_string(file.pages) + (file.pages == 1 ? " page" : " pages"));
    if (options.page > 1) throw Error(ErrorKind::unsupported, "only the first page of a file is read");
    Image* grey = file.grey.get();
    Page page;
    page.width = grey->info->cols;
    page.height = grey->info->rows;
    if (options.layout == Layout::fields) {
        if (options.fields.empty()) throw Error(ErrorKind::usage, "the fields layout needs at least one field");
        for (const Field& f : options.fields) {
            ImagePtr part = crop_field(grey, f);
            bool negative = false;
            Line line = read_grey_line(state, part.get(), options, f.x, f.y, &negative);
            if (line.glyphs.empty()) line.box = {f.x, f.y, f.width, f.height};
            result->negative = result->negative || negative;
            result->text += (result->text.empty() && page.lines.empty() ? "" : "\n") + line_text(line);
            page.lines.push_back(std::move(line));
        }
    } else {
        Line line = read_grey_line(state, grey, options, 0, 0, &result->negative);
        result->text = line_text(line);
        if (!line.glyphs.empty()) page.lines.push_back(std::move(line));
    }
    result->pages.push_back(std::move(page));
}

}  // namespace zelk
