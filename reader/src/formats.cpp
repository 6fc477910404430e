// formats.cpp - what zelk-read writes of a result: its tab-separated rows
// (a row a number: path, page, line, box, text, confidence, status), its
// JSON object (pages, lines, numbers and glyphs) and its hOCR pages.
//
// A file's status: "ok" when every number is sure, "uncertain" when one is
// below the minimum confidence, "no numbers", or "error" with the reason.
#include "formats.h"

#include <cmath>
#include <cstdio>

#include "json.h"

using zelk_tools::json_string;

namespace zelk {

namespace {

// Turns a finished Result, or the Error that came in its place, into text for output. The JSON is
// built by nested helpers, from to_json down through pages, lines and numbers to glyphs, each
// returning its piece as a string; the TSV and hOCR writers walk the same tree in loops. Nothing
// is remembered between calls, so a caller joining the hOCR of several results must carry the page
// ids on through first_id and put hocr_head and hocr_foot around the whole.
std::string fixed(float v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

std::string status_of(const Result& r) {
    const std::vector<const Number*> numbers = r.numbers();
    if (numbers.empty()) return "no numbers";
    // One uncertain number is enough to make the whole result uncertain, however many sure ones
    // surround it.
    for (const Number* n : numbers)
        if (n->uncertain) return "uncertain";
    return "ok";
}

std::string number_status(const Number& n) { return n.uncertain ? "uncertain" : "ok"; }

std::string json_box(const Box& b) {
    return "{\"x\": " + std::to_string(b.x) + ", \"y\": " + std::to_string(b.y) +
           ", \"width\": " + std::to_string(b.width) + ", \"height\": " + std::to_string(b.height) + "}";
}

// An answer of 0 is the char with value zero, not the digit '0': it stands for a glyph that is no
// digit and gets words instead of a one-character string.
std::string json_answer(char c) { return c == 0 ? "\"not a digit\"" : json_string(std::string(1, c)); }

std::string json_glyph(const Glyph& g) {
    std::string o = "{\"box\": " + json_box(g.box) + ", \"answer\": " + json_answer(g.answer) +
                    ", \"confidence\": " + fixed(g.confidence) + ", \"runner_up\": ";
    // Here a zero char means there is no runner-up, so null is written and json_answer's "not a
    // digit" can't appear for a runner-up.
    if (g.runner_up != 0)
        o += "{\"answer\": " + json_answer(g.runner_up) + ", \"confidence\": " + fixed(g.runner_up_confidence) + "}";
    else o += "null";
    return o + "}";
}

template <typename T, typename F>
std::string json_list(const std::vector<T>& items, F&& each) {
    std::string o = "[";
    // The separator goes before every item but the first, so an empty list comes out as [] and no
    // comma trails.
    for (std::size_t i = 0; i < items.size(); ++i) o += (i ? ", " : "") + each(items[i]);
    return o + "]";
}

std::string json_number(const Number& n) {
    return "{\"text\": " + json_string(n.text) + ", \"digits\": " + json_string(n.digits) +
           ", \"box\": " + json_box(n.box) + ", \"confidence\": " + fixed(n.confidence) + ", \"status\": \"" +
           number_status(n) + "\", \"glyphs\": " + json_list(n.glyphs, json_glyph) + "}";
}

std::string json_line(const Line& l) {
    std::string text;
    // Joins the texts as line_text does without digits_only: "12" and "7.5" give "12 7.5". A line
    // without numbers still gets its object, with an empty text and whatever glyphs were read,
    // though the TSV and hOCR leave it out.
    for (const Number& n : l.numbers) text += (text.empty() ? "" : " ") + n.text;
    return "{\"box\": " + json_box(l.box) + ", \"text\": " + json_string(text) +
           ", \"numbers\": " + json_list(l.numbers, json_number) + ", \"glyphs\": " + json_list(l.glyphs, json_glyph) +
           "}";
}

std::string json_page(const Page& p) {
    return "{\"page\": " + std::to_string(p.number) + ", \"width\": " + std::to_string(p.width) +
           ", \"height\": " + std::to_string(p.height) + ", \"rotation\": " + std::to_string(p.rotation) +
           ", \"lines\": " + json_list(p.lines, json_line) + "}";
}

// Text for HTML: the markup characters escaped.
std::string html(const std::string& s) {
    std::string o;
    // Control characters, tabs and line ends among them, become blanks, as XML 1.0 forbids most of
    // them. The test is made on the unsigned value because bytes of 0x80 and up may be negative as
    // char and would be blanked too, breaking UTF-8 text.
    for (char c : s) {
        if (c == '&') o += "&amp;";
        else if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '"') o += "&quot;";
        else if (c == '\'') o += "&#39;";
        else if (static_cast<unsigned char>(c) < 0x20) o += ' ';
        else o += c;
    }
    return o;
}

std::string hocr_box(const Box& b) {
    // hOCR wants two corners rather than a size: x 10 and width 5 give a left of 10 and a right of
    // 15, one past the last column.
    return "bbox " + std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.x + b.width) + " " +
           std::to_string(b.y + b.height);
}

}  // namespace

std::string escape_field(const std::string& s) {
    std::string o;
    for (char ch : s) {
        // Unsigned for the range test below: a negative char would count as a control character,
        // and the bytes of UTF-8 text would be written as hex.
        const unsigned char c = static_cast<unsigned char>(ch);
        // The backslash is doubled so that a real one can't be mistaken for the start of an
        // escape, which keeps the field reversible.
        if (c == '\\') o += "\\\\";
        else if (c == '\t') o += "\\t";
        else if (c == '\n') o += "\\n";
        else if (c == '\r') o += "\\r";
        else if (c < 0x20 || c == 0x7f) {
            // The escape takes four characters and the closing zero, as in \x1b for byte 27.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            o += buf;
        } else {
            o += ch;
        }
    }
    return o;
}

std::vector<const Number*> Result::numbers() const {
    // The pointers lead into this Result's pages, in page, line and number order; they dangle once
    // the Result is gone or its vectors change.
    std::vector<const Number*> out;
    for (const Page& p : pages)
        for (const Line& l : p.lines)
            for (const Number& n : l.numbers) out.push_back(&n);
    return out;
}

std::string Result::to_tsv() const {
    std::string out;
    const std::string file = escape_field(path);
    for (const Page& p : pages) {
        int line_no = 0;
        for (const Line& l : p.lines) {
            if (l.numbers.empty()) continue;
            ++line_no;
            for (const Number& n : l.numbers)
                out += file + "\t" + std::to_string(p.number) + "\t" + std::to_string(line_no) + "\t" +
                       std::to_string(n.box.x) + "\t" + std::to_string(n.box.y) + "\t" + std::to_string(n.box.width) +
                       "\t" + std::to_string(n.box.height) + "\t" + escape_field(n.text) + "\t" + fixed(n.confidence) +
                       "\t" + number_status(n) + "\n";
        }
    }
    // Also reached when there are no pages. Nine tabs leave the eight columns between path and
    // status empty, so the row keeps the ten columns of the others.
    if (out.empty()) out = file + "\t\t\t\t\t\t\t\t\tno numbers\n";
    return out;
}

std::string Result::to_json() const {
    return "{\"file\": " + json_string(path) + ", \"format\": " + json_string(format) + ", \"status\": \"" +
           status_of(*this) + "\", \"text\": " + json_string(text) + ", \"negative\": " +
           (negative ? "true" : "false") + ", \"pages_in_file\": " + std::to_string(pages_in_file) +
           ", \"pages\": " + json_list(pages, json_page) + "}";
}

std::string error_tsv(const std::string& path, const Error& error) {
    // The same ten columns as a number's row, with the reason in the status column; it is escaped
    // so that a tab or line end in the message can't split the row.
    return escape_field(path) + "\t\t\t\t\t\t\t\t\terror: " + escape_field(error.what()) + "\n";
}

std::string error_json(const std::string& path, const Error& error) {
    return "{\"file\": " + json_string(path) + ", \"status\": \"error\", \"kind\": \"" +
           error_kind_name(error.kind()) + "\", \"error\": " + json_string(error.what()) + "}";
}

std::string hocr_head() {
    // ZELK_VERSION is joined to its neighbours by the compiler, so it must be a string literal.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
           "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n"
           "<head>\n"
           "<title></title>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
           "<meta name=\"ocr-system\" content=\"zelk-read " ZELK_VERSION "\"/>\n"
           "<meta name=\"ocr-capabilities\" content=\"ocr_page ocr_line ocrx_word\"/>\n"
           "</head>\n"
           "<body>\n";
}

std::string Result::to_hocr_pages(int first_id) const {
    const Result& result = *this;
    std::string o;
    // Starts one below first_id because the loop counts up before use. With first_id 4 and two
    // pages the ids are 4 and 5, and the next result should start at 6.
    int id = first_id - 1;
    for (const Page& p : result.pages) {
        ++id;
        o += "<div class=\"ocr_page\" id=\"page_" + std::to_string(id) + "\" title=\"image &quot;" +
             html(result.path) + "&quot;; bbox 0 0 " + std::to_string(p.width) + " " + std::to_string(p.height) +
             "; ppageno " + std::to_string(p.number - 1) + "\">\n";
        int line_id = 0;
        for (const Line& l : p.lines) {
            if (l.numbers.empty()) continue;
            ++line_id;
            // Line and word ids carry the page id in front, as in word_4_2_1, so they stay unique
            // when several results share one document.
            const std::string lid = std::to_string(id) + "_" + std::to_string(line_id);
            o += " <span class=\"ocr_line\" id=\"line_" + lid + "\" title=\"" + hocr_box(l.box) + "\">";
            int word_id = 0;
            for (const Number& n : l.numbers) {
                // x_wconf is a whole percentage: a confidence of 0.876 is written as 88.
                const int wconf = static_cast<int>(std::lround(100.0 * n.confidence));
                if (word_id > 0) o += ' ';
                ++word_id;
                o += "<span class=\"ocrx_word\" id=\"word_" + lid + "_" + std::to_string(word_id) + "\" title=\"" + hocr_box(n.box) + "; x_wconf " +
                     std::to_string(wconf) + (n.uncertain ? "; x_status uncertain" : "") + "\">" + html(n.text) +
                     "</span>";
            }
            o += "</span>\n";
        }
        o += "</div>\n";
    }
    return o;
}

std::string hocr_foot() { return "</body>\n</html>\n"; }

}  // namespace zelk
