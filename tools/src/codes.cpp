// codes.cpp - feature codes of image files through the recognizer's path.
#include "codes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "feature_code.h"
#include "glyph_file.h"
#include "image.h"
#include "scan.h"

namespace zelk_tools {

namespace {

// Ink of the glyph on more than this share of the image's samples: a digit
// written on paper leaves far more blank than that.
constexpr double kMostlyInk = 0.75;

// Sets the ink of the cropped glyph against the samples of the whole image, not of the crop, since
// a thin upright stroke may fill its own crop. In an image of 100 by 100 samples the glyph needs
// more than 7,500 ink pixels to count as mostly ink.
bool mostly_ink(Image* glyph, const PbmHeader& header) {
    std::size_t ink = 0;
    for (int r = 0; r < glyph->info->rows; ++r)
        for (int c = 0; c < glyph->info->cols; ++c) ink += glyph->data[r][c] == 0 ? 1 : 0;
    const double samples = static_cast<double>(header.width) * static_cast<double>(header.height);
    return samples > 0 && static_cast<double>(ink) > kMostlyInk * samples;
}

}  // namespace

const char* status_text(CodeStatus s) {
    switch (s) {
        case CodeStatus::ok: return "ok";
        case CodeStatus::unreadable: return "unreadable";
        case CodeStatus::colour: return "colour map";
        case CodeStatus::no_ink: return "no ink";
        case CodeStatus::no_code: return "no code";
        case CodeStatus::too_large: return "too large";
        case CodeStatus::mostly_ink: return "mostly ink";
    }
    return "?";
}

// Any non-zero flag sets its bit, so flags 0 and 2 alone give the code 5. The one that is shifted
// is a Code, because an int would be too narrow for the high flags.
Code pack(const int code[PROFILE_FLAGS]) {
    Code c = 0;
    for (int p = 0; p < PROFILE_FLAGS; ++p)
        if (code[p] != 0) c |= Code{1} << p;
    return c;
}

void unpack(Code c, int code[PROFILE_FLAGS]) {
    for (int p = 0; p < PROFILE_FLAGS; ++p) code[p] = static_cast<int>((c >> p) & 1);
}

Coded code_of_file(const std::string& path, const GlyphVisitor& visit, std::size_t index) {
    Coded out;
    // The merged glyph is asked for only when there is a visitor to receive it.
    const GlyphFile file = scan_glyph_of_file(path.c_str(), false, visit ? GlyphPieces::both : GlyphPieces::largest);
    switch (file.status) {
        case GlyphStatus::ok: break;
        case GlyphStatus::unreadable: out.status = CodeStatus::unreadable; return out;
        case GlyphStatus::colour: out.status = CodeStatus::colour; return out;
        case GlyphStatus::no_ink: out.status = CodeStatus::no_ink; return out;
        case GlyphStatus::no_crop: out.status = CodeStatus::no_code; return out;
        case GlyphStatus::too_large: out.status = CodeStatus::too_large; return out;
    }
    Image* glyph = file.glyph.get();
    out.height = glyph->info->rows;
    out.width = glyph->info->cols;
    int flags[PROFILE_FLAGS];
    const bool ok = profile_code(glyph, flags) == 0;
    // Runs before the check of ok, so the visitor also gets glyphs for which no code could be
    // computed. Both images belong to file and go with it on return. Without a merged image the
    // glyph itself is passed twice.
    if (visit) visit(index, glyph, file.merged ? file.merged.get() : glyph);
    // The status is still no_code, its initial value, but height and width are already filled in.
    if (!ok) return out;
    out.code = pack(flags);
    std::size_t glyph_ink = 0;
    for (int r = 0; r < glyph->info->rows; ++r)
        for (int c = 0; c < glyph->info->cols; ++c) glyph_ink += glyph->data[r][c] == 0 ? 1 : 0;
    // With 300 ink pixels in the glyph, 150 in other_area set the flag and 149 do not. Doubling
    // the area avoids the rounding of a halved odd count.
    out.other_shapes = file.other_area > 0 && 2 * file.other_area >= glyph_ink;
    out.status = mostly_ink(glyph, file.header) ? CodeStatus::mostly_ink : CodeStatus::ok;
    return out;
}

std::vector<Coded> code_files(const std::vector<std::string>& paths, unsigned threads,
                              const std::function<void(std::size_t)>& progress, const GlyphVisitor& visit) {
    // Sized before the threads start: each worker writes only the elements whose index it took, so
    // the results need no lock and keep the order of paths.
    std::vector<Coded> out(paths.size());
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // No more threads than files, but at least one even for an empty list, where it finds no work
    // and ends.
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(1, paths.size())));
    std::atomic<std::size_t> next{0}, done{0};
    auto work = [&] {
        // The atomic increment hands each index to one worker only, so slow files don't hold up a
        // fixed share of the others.
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            out[i] = code_of_file(paths[i], visit, i);
            ++done;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    if (progress) {
        // The calling thread only polls here. The loop ends once done has reached the number of
        // files, and the call after the joins reports that full count.
        while (done.load() < paths.size()) {
            progress(done.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (auto& t : pool) t.join();
    if (progress) progress(done.load());
    return out;
}

}  // namespace zelk_tools
