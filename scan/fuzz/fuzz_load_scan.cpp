// fuzz_load_scan.cpp - libFuzzer target: any bytes as an image file through
// the loader, the threshold and the glyphs of a line.  Every outcome must be
// a status with a one-line reason, or an image that the rest can take.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scan.h"

namespace {

std::string scratch() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/fuzz-load-scan-" +
           std::to_string(::getpid());
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_load_scan: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratch();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ScanFile file = load_scan(path.c_str());
    if ((file.status == ScanStatus::ok) != static_cast<bool>(file.grey)) fail("status and image disagree");
    if (file.status != ScanStatus::ok) {
        if (file.error.empty() || file.error.find('\n') != std::string::npos) fail("no one-line reason");
        return 0;
    }
    if (file.grey->info->rows < 1 || file.grey->info->cols < 1) fail("an image without pixels");
    ImagePtr ink = binarize_scan(file.grey.get());
    if (!ink) return 0;
    const GlyphMap map = find_glyphs(ink.get());
    read_line(map, [](Image* glyph) {
        DigitGuess g;
        g.digit = glyph->info->cols % 10;
        g.confidence = 1.0f / (1 + glyph->info->rows % 7);
        return g;
    });
    ImagePtr glyph = scan_glyph(ink.get());
    ::unlink(path.c_str());
    return 0;
}
