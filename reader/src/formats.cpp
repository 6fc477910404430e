// formats.cpp - what zelk-read writes of a result: its text, its
// tab-separated line (path, text, confidence of each digit, status) and its
// JSON object (the digits with their boxes, confidences and runner-ups).
#include "formats.h"

#include <algorithm>
#include <cstdio>

#include "json.h"

using zelk_tools::json_string;

namespace zelk {

namespace {

std::string fixed(float v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

int digit_of(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// The glyphs written, in reading order.
std::vector<const Glyph*> all_glyphs(const Result& r) {
    std::vector<const Glyph*> out;
    for (const Page& p : r.pages)
        for (const Line& l : p.lines)
            for (const Glyph& g : l.glyphs) out.push_back(&g);
    return out;
}

// A tab or line end in a path would break the line into fields.
std::string tsv_path(std::string path) {
    std::replace_if(
        path.begin(), path.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
    return path;
}

}  // namespace

std::string line_text(const Line& line) {
    std::string t;
    for (const Glyph& g : line.glyphs) t += g.answer != 0 ? g.answer : '?';
    return t;
}

std::vector<const Number*> Result::numbers() const {
    std::vector<const Number*> out;
    for (const Page& p : pages)
        for (const Line& l : p.lines)
            for (const Number& n : l.numbers) out.push_back(&n);
    return out;
}

std::string Result::to_tsv() const {
    std::string conf;
    const std::vector<const Glyph*> glyphs = all_glyphs(*this);
    for (const Glyph* g : glyphs) conf += (conf.empty() ? "" : ",") + fixed(g->confidence);
    return tsv_path(path) + "\t" + text + "\t" + conf + "\t" + (glyphs.empty() ? "no digits" : "ok") + "\n";
}

std::string Result::to_json() const {
    const std::vector<const Glyph*> glyphs = all_glyphs(*this);
    std::string o = "{\"path\": " + json_string(path) + ", \"status\": \"" + (glyphs.empty() ? "no digits" : "ok") +
                    "\", \"text\": " + json_string(text) + ", \"negative\": " + (negative ? "true" : "false") +
                    ", \"digits\": [";
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = *glyphs[i];
        o += i ? ", " : "";
        o += "{\"digit\": " + std::to_string(digit_of(g.answer)) + ", \"confidence\": " + fixed(g.confidence) +
             ", \"box\": {\"left\": " + std::to_string(g.box.x) + ", \"top\": " + std::to_string(g.box.y) +
             ", \"width\": " + std::to_string(g.box.width) + ", \"height\": " + std::to_string(g.box.height) +
             "}, \"runner_up\": ";
        if (digit_of(g.runner_up) >= 0)
            o += "{\"digit\": " + std::to_string(digit_of(g.runner_up)) +
                 ", \"score\": " + fixed(g.runner_up_confidence) + "}";
        else o += "null";
        o += "}";
    }
    return o + "]}";
}

std::string error_tsv(const std::string& path, const Error& error) {
    return tsv_path(path) + "\t\t\terror: " + error.what() + "\n";
}

std::string error_json(const std::string& path, const Error& error) {
    return "{\"path\": " + json_string(path) + ", \"status\": \"error\", \"error\": " + json_string(error.what()) + "}";
}

}  // namespace zelk
