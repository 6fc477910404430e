// scan_internal.h - what the decoders of the loader share.
#ifndef ZELK_SCAN_INTERNAL_H
#define ZELK_SCAN_INTERNAL_H

#include <algorithm>
#include <chrono>
#include <string>

#include "scan.h"

// What load_scan tells the decoders of the file it reads, on its thread: the
// budget to reserve from, the bytes of the file and when its time runs out.
struct ScanContext {
    ScanBudget* budget = nullptr;
    int page = 1;  // the page asked for, 1 the first
    long long file_bytes = 0;
    bool timed = false;
    std::chrono::steady_clock::time_point deadline{};
};
extern thread_local ScanContext scan_context;

// Starts the file's time budget, now.
inline void scan_start_clock() {
    scan_context.deadline = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(std::max(0.0, std::min(scan_time_budget, 1e6))));
}

// True once the file's time budget is spent (never for a decoder called
// without load_scan).
inline bool scan_out_of_time() {
    return scan_context.timed && std::chrono::steady_clock::now() >= scan_context.deadline;
}

inline std::string scan_too_costly_message() {
    return "too costly to decode (more than " + std::to_string(scan_time_budget) + " s)";
}

// Sets status and error; returns false so a decoder can `return scan_fail(...)`.
inline bool scan_fail(ScanFile* out, ScanStatus status, std::string error) {
    out->status = status;
    out->error = std::move(error);
    out->grey.reset();
    return false;
}

// The outcome of a decoder that made its grey image: ok, or no_storage when
// the image could not be had.
inline ScanFile scan_done(ScanFile out, ImagePtr grey) {
    if (!grey) {
        scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        return out;
    }
    out.grey = std::move(grey);
    out.status = ScanStatus::ok;
    return out;
}

// False (status too_large) when width x height exceeds the limits, and
// (status damaged) when the image has no pixels.  Otherwise the file's
// estimate is reserved from load_scan's budget, waiting for it if need be.
inline bool scan_size_ok(long long width, long long height, ScanFile* out) {
    if (width < 1 || height < 1)
        return scan_fail(out, ScanStatus::damaged,
                         "the image has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    if (width > SCAN_MAX_SIDE || height > SCAN_MAX_SIDE || width * height > SCAN_MAX_PIXELS)
        return scan_fail(out, ScanStatus::too_large,
                         "image too large (" + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels; at most " + std::to_string(SCAN_MAX_SIDE) + " a side and " +
                             std::to_string(SCAN_MAX_PIXELS / 1'000'000) + " million in all)");
    if (scan_context.budget != nullptr && out->memory.bytes() == 0) {
        out->memory = scan_context.budget->reserve(width * height * SCAN_BYTES_PER_PIXEL + scan_context.file_bytes);
        scan_start_clock();  // the wait for the budget is no work of the file's
    }
    return true;
}

// Grey 0..255 of one pixel of `depth` samples out of maxval: grey, grey and
// alpha, RGB, RGB and alpha.  Colour becomes luminance (ITU-R BT.601 weights);
// transparency is laid over white.
inline unsigned char scan_grey(const unsigned* s, int depth, unsigned maxval, bool alpha) {
    double y;
    if (depth >= 3) y = 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2];
    else y = s[0];
    if (alpha) {
        const double a = static_cast<double>(s[depth - 1]) / maxval;
        y = y * a + maxval * (1 - a);
    }
    const double g = y * 255.0 / maxval + 0.5;
    return static_cast<unsigned char>(g >= 255 ? 255 : g);
}

// The decoders of the libraries; bytes hold the whole file.
ScanFile decode_png(const unsigned char* bytes, std::size_t size);
ScanFile decode_jpeg(const unsigned char* bytes, std::size_t size);
ScanFile decode_tiff(const unsigned char* bytes, std::size_t size);
ScanFile decode_bmp(const unsigned char* bytes, std::size_t size);

#endif
