// dataset.cpp - labelled image sets and their split.
#include "dataset.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

namespace fs = std::filesystem;

namespace zelk_tools {

namespace {

// Turns a manifest or a tree of digit folders into a list of samples, then divides that list and
// sorts glyph heights into bands. read_labelled() picks the form of the source; manifest lines go
// through split_csv() and parse_number(), while folder entries are chosen by is_image_name(). Both
// forms append to the caller's list, so several sources can be gathered before mark_validation()
// groups the whole list. The band functions stand apart and share one fixed table.
std::vector<std::string> split_csv(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line) {
        if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

// A whole number of at most a few digits, with nothing around it.
bool parse_number(const std::string& s, int& d) {
    // Six digits at most keep the sum within an int. Leading zeros are accepted, so "007" is 7.
    // After a false return d may hold a partial value and must not be used.
    if (s.empty() || s.size() > 6) return false;
    d = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        d = d * 10 + (c - '0');
    }
    return true;
}

// The names of the files the loader reads: zelk's bit and grey maps and the
// common formats of scans.
bool is_image_name(const fs::path& p) {
    std::string ext = p.extension().string();
    // tolower() is defined only for unsigned char values and EOF, so a negative char from a
    // non-ASCII name is converted first.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".pbm", ".pgm", ".pnm", ".ppm", ".pam", ".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp"})
        if (ext == known) return true;
    return false;
}

bool read_manifest(const fs::path& manifest, std::vector<Sample>& out, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(manifest, ec)) {
        error = manifest.string() + ": no regular file";
        return false;
    }
    std::ifstream in(manifest);
    if (!in) {
        error = "can't read " + manifest.string();
        return false;
    }
    const fs::path base = manifest.parent_path();
    const std::string default_set = base.filename().string();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank lines are counted too, so the number in a message matches the line in an editor.
        ++number;
        if (line.empty() || line == "\r") continue;
        const auto fields = split_csv(line);
        int digit = -1;
        const std::string where = manifest.string() + ":" + std::to_string(number) + ": ";
        if (fields.size() < 2 || fields[0].empty() || !parse_number(fields[1], digit)) {
            if (number == 1) continue;  // header
            error = where + "expected path,digit[,set]";
            return false;
        }
        if (digit > 9) {
            error = manifest.string() + ": digit " + std::to_string(digit) + " out of range on line " +
                    std::to_string(number);
            return false;
        }
        Sample s;
        const fs::path p(fields[0]);
        // A relative path is joined to the manifest's folder, so the result doesn't hang on where
        // the tool was started.
        s.path = (p.is_absolute() ? p : base / p).string();
        s.digit = digit;
        s.set = fields.size() >= 3 && !fields[2].empty() ? fields[2] : default_set;
        out.push_back(std::move(s));
    }
    return true;
}

}  // namespace

bool read_labelled(const std::string& source, std::vector<Sample>& out, std::string& error,
                   std::vector<std::string>* warnings) {
    const fs::path src(source);
    std::error_code ec;
    if (fs::is_regular_file(src, ec)) return read_manifest(src, out, error);
    if (!fs::is_directory(src, ec)) {
        error = source + ": no such folder or manifest";
        return false;
    }
    if (fs::is_regular_file(src / "manifest.csv", ec)) return read_manifest(src / "manifest.csv", out, error);
    std::string set = src.filename().string();
    // A source with a trailing slash, such as "sets/a/", has an empty last component; the name "a"
    // is then that of the parent path.
    if (set.empty()) set = src.parent_path().filename().string();
    bool any = false;
    std::size_t others = 0;
    std::string other;
    for (int d = 0; d <= 9; ++d) {
        const fs::path dir = src / std::to_string(d);
        // A missing digit folder is no error; a set may hold just some of the digits.
        if (!fs::is_directory(dir, ec)) continue;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            if (!e.is_regular_file(ec)) continue;
            if (is_image_name(e.path())) {
                // Only the first skipped file is kept by name, as the example in the message; the
                // rest are just counted.
                names.push_back(e.path().filename().string());
            } else if (++others == 1) {
                other = e.path().string();
            }
        }
        // Directory iteration has no fixed order, so sorting gives the same list for the same
        // files.
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            out.push_back(Sample{(dir / n).string(), d, set, false});
            any = true;
        }
    }
    const std::string skipped =
        others == 0
            ? ""
            : std::to_string(others) + (others == 1 ? " file" : " files") + " skipped, such as " + other +
                  ": only image files (.pbm, .pgm, .pnm, .ppm, .pam, .png, .jpg, .jpeg, .tif, .tiff, .bmp) are read";
    if (!any) {
        error = source + ": no manifest.csv and no images in digit folders 0 to 9" +
                (others == 0 ? "" : " (" + skipped + ")");
        return false;
    }
    if (others > 0 && warnings != nullptr) warnings->push_back(source + ": " + skipped);
    return true;
}

void mark_validation(std::vector<Sample>& samples) {
    // Keyed by folder and digit, so a manifest that mixes digits in one folder still has each
    // digit split by itself. Each member carries its place in samples, through which the marks are
    // written back without reordering the list.
    std::map<std::pair<std::string, int>, std::vector<std::pair<std::string, std::size_t>>> groups;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const fs::path p(samples[i].path);
        groups[{p.parent_path().string(), samples[i].digit}].push_back({p.filename().string(), i});
    }
    for (auto& [key, members] : groups) {
        std::sort(members.begin(), members.end());
        for (std::size_t k = 0; k < members.size(); ++k) {
            // A group of 12 gives places 4 and 9 to validation; a group of fewer than five gives
            // none. Adding or removing a file shifts the places of the names sorted after it, and
            // so may change their side.
            samples[members[k].second].validation = k % 5 == 4;
            samples[members[k].second].index = static_cast<int>(k);
        }
    }
}

const std::vector<Band>& height_bands() {
    // The bands must meet without gaps, each high being the next low, or band_of() would return -1
    // for heights between them. The bound 1 << 30 stands for no upper limit, and band_name() tests
    // for it.
    static const std::vector<Band> bands = {{0, 30},   {30, 45},   {45, 60},   {60, 80},
                                            {80, 100}, {100, 125}, {125, 151}, {151, 1 << 30}};
    return bands;
}

int band_of(int height) {
    const auto& b = height_bands();
    for (std::size_t i = 0; i < b.size(); ++i)
        if (height >= b[i].low && height < b[i].high) return static_cast<int>(i);
    return -1;
}

// Names show whole heights with both ends included: band 0 is "<30", band 1 is "30-44" and the
// last is ">150".
std::string band_name(int band) {
    const auto& b = height_bands();
    if (band < 0 || band >= static_cast<int>(b.size())) return "?";
    if (b[band].low == 0) return "<" + std::to_string(b[band].high);
    if (b[band].high >= (1 << 30)) return ">" + std::to_string(b[band].low - 1);
    return std::to_string(b[band].low) + "-" + std::to_string(b[band].high - 1);
}

}  // namespace zelk_tools
