// codes.cpp - feature codes of image files through the recognizer's path.
#include "codes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "image.h"
#include "pipeline.h"
#include "profile.h"

namespace zelk_tools {

namespace {

// Input_PBM moves the program-wide origin variables into each image it makes.
std::mutex reader_mutex;

struct ImageDeleter {
    void operator()(Image* im) const { freeimage(im); }
};

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// First two bytes of the file: a colour map ends the reading process, so it
// is refused before the reader sees it.
bool is_colour_map(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char magic[2] = {};
    const bool colour = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'P' && (magic[1] == '3' || magic[1] == '6');
    std::fclose(f);
    return colour;
}

}  // namespace

const char* status_text(CodeStatus s) {
    switch (s) {
        case CodeStatus::ok: return "ok";
        case CodeStatus::unreadable: return "unreadable";
        case CodeStatus::colour: return "colour map";
        case CodeStatus::no_ink: return "no ink";
        case CodeStatus::no_code: return "no code";
    }
    return "?";
}

Code pack(const int code[48]) {
    Code c = 0;
    for (int p = 0; p < 48; ++p)
        if (code[p] != 0) c |= Code{1} << p;
    return c;
}

void unpack(Code c, int code[48]) {
    for (int p = 0; p < 48; ++p) code[p] = static_cast<int>((c >> p) & 1);
}

Coded code_of_file(const std::string& path, const GlyphVisitor& visit, std::size_t index) {
    Coded out;
    if (!is_regular_file(path)) {
        out.status = CodeStatus::unreadable;
        return out;
    }
    if (is_colour_map(path)) {
        out.status = CodeStatus::colour;
        return out;
    }
    std::unique_ptr<Image, ImageDeleter> image;
    {
        std::lock_guard<std::mutex> lock(reader_mutex);
        image.reset(Input_PBM(path.c_str()));
    }
    if (!image) {
        out.status = CodeStatus::unreadable;
        return out;
    }
    invert_image(image.get());
    int no_ink = 0;
    Image* cropped = crop_glyph(image.get(), &no_ink);
    if (cropped == nullptr) {
        out.status = no_ink != 0 ? CodeStatus::no_ink : CodeStatus::no_code;
        return out;
    }
    out.height = cropped->info->rows;
    out.width = cropped->info->cols;
    int flags[48];
    const bool ok = profile_code(cropped, flags) == 0;
    if (visit) visit(index, cropped);
    // The crop keeps its framed rows' buffers; count them again so that all
    // are released.
    cropped->info->rows += 2;
    cropped->info->cols += 2;
    freeimage(cropped);
    if (!ok) return out;
    out.code = pack(flags);
    out.status = CodeStatus::ok;
    return out;
}

std::vector<Coded> code_files(const std::vector<std::string>& paths, unsigned threads,
                              const std::function<void(std::size_t)>& progress, const GlyphVisitor& visit) {
    std::vector<Coded> out(paths.size());
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(1, paths.size())));
    std::atomic<std::size_t> next{0}, done{0};
    auto work = [&] {
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            out[i] = code_of_file(paths[i], visit, i);
            ++done;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    if (progress) {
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
