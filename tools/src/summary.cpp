// summary.cpp - accuracy tables and the coding of labelled sets.
#include "summary.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>

#include "console.h"

namespace zelk_tools {

// Ends the program with status 2 at the first source that can't be read, so callers get a result
// only when all were read. Warnings are printed and don't stop it.
std::vector<CodedSample> read_and_code(const std::vector<std::string>& sources, unsigned threads, const char* program,
                                       const GlyphVisitor& visit) {
    std::vector<Sample> samples;
    for (const std::string& s : sources) {
        std::string error;
        std::vector<std::string> warnings;
        if (!read_labelled(s, samples, error, &warnings)) {
            std::fprintf(tool_err(), "%s: %s\n", program, error.c_str());
            std::exit(2);
        }
        for (const std::string& w : warnings) std::fprintf(tool_err(), "%s: warning: %s\n", program, w.c_str());
    }
    // Runs once all sources are in, so the marking sees the whole collection.
    mark_validation(samples);
    std::vector<std::string> paths;
    paths.reserve(samples.size());
    for (const Sample& s : samples) paths.push_back(s.path);
    Progress bar("coding", paths.size());
    const std::vector<Coded> codes = code_files(
        paths, threads, [&](std::size_t done) { bar.update(done); }, visit);
    bar.finish();
    std::vector<CodedSample> out(samples.size());
    // Samples and codes are paired by position, so code_files must return one result per path, in
    // the order of paths.
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = CodedSample{samples[i], codes[i]};
    return out;
}

// Takes off one scale suffix: "a-x1.5" gives "a", and "a-x2-x3" gives "a-x2" because the first
// part matches as much as it can. Other names come back unchanged.
std::string family_of(const std::string& set) {
    static const std::regex scaled("(.*)-x[0-9.]+");
    std::smatch m;
    if (std::regex_match(set, m, scaled)) return m[1].str();
    return set;
}

// Groups are numbered by first appearance, not alphabetically: keys b, a, b give names b, a and
// numbers 0, 1, 0.
Groups group_by(const std::vector<std::string>& keys) {
    Groups g;
    std::map<std::string, int> index;
    for (const std::string& k : keys) {
        auto [it, fresh] = index.try_emplace(k, static_cast<int>(g.names.size()));
        if (fresh) g.names.push_back(k);
        g.of.push_back(it->second);
    }
    return g;
}

// Every band gets a name, used or not, so group numbers equal band numbers. A height for which
// band_of is negative goes into band 0.
Groups group_by_band(const std::vector<int>& heights) {
    Groups g;
    const int bands = static_cast<int>(height_bands().size());
    for (int b = 0; b < bands; ++b) g.names.push_back(band_name(b) + " px");
    for (const int h : heights) g.of.push_back(std::max(0, band_of(h)));
    return g;
}

double percent(std::size_t part, std::size_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// rows.of and the answers of each column must be at least as long as truth, as they are read by
// the same index.
void print_table(std::FILE* out, const std::string& title, const Groups& rows, const std::vector<int>& truth,
                 const std::vector<Column>& columns) {
    const std::size_t nrows = rows.names.size();
    // The extra last place collects the total over all rows.
    std::vector<std::size_t> images(nrows + 1, 0);
    std::vector<std::vector<std::size_t>> correct(columns.size(), std::vector<std::size_t>(nrows + 1, 0));
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const auto r = static_cast<std::size_t>(rows.of[i]);
        ++images[r];
        ++images[nrows];
        for (std::size_t c = 0; c < columns.size(); ++c)
            if ((*columns[c].answers)[i] == truth[i]) {
                ++correct[c][r];
                ++correct[c][nrows];
            }
    }
    std::size_t width = 5;
    for (const auto& n : rows.names) width = std::max(width, n.size());
    std::fprintf(out, "%-*s %7s", static_cast<int>(width), title.c_str(), "images");
    // The same width rule is used for the figures below, which keeps them under their headings.
    for (const Column& c : columns)
        std::fprintf(out, " %*s", static_cast<int>(std::max<std::size_t>(8, c.name.size())), c.name.c_str());
    std::fprintf(out, "\n");
    for (std::size_t r = 0; r <= nrows; ++r) {
        // Rows without images are left out, but the total is printed even when it is empty, with
        // 0.00 from percent.
        if (r < nrows && images[r] == 0) continue;
        std::fprintf(out, "%-*s %7zu", static_cast<int>(width), r < nrows ? rows.names[r].c_str() : "all", images[r]);
        for (std::size_t c = 0; c < columns.size(); ++c)
            std::fprintf(out, " %*.2f", static_cast<int>(std::max<std::size_t>(8, columns[c].name.size())),
                         percent(correct[c][r], images[r]));
        std::fprintf(out, "\n");
    }
}

}  // namespace zelk_tools
