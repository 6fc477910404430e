// scan_internal.h - what the decoders of the loader share.
#ifndef ZELK_SCAN_INTERNAL_H
#define ZELK_SCAN_INTERNAL_H

#include <string>

#include "scan.h"

// Sets status and error; returns false so a decoder can `return scan_fail(...)`.
inline bool scan_fail(ScanFile* out, ScanStatus status, std::string error) {
    out->status = status;
    out->error = std::move(error);
    out->grey.reset();
    return false;
}

// The outcome of a decoder that made its grey image: ok, or too_large when
// the image could not be had.
inline ScanFile scan_done(ScanFile out, ImagePtr grey) {
    if (!grey) {
        scan_fail(&out, ScanStatus::too_large, "no storage for the image");
        return out;
    }
    out.grey = std::move(grey);
    out.status = ScanStatus::ok;
    return out;
}

// False (status too_large) when width x height exceeds the limits, and
// (status damaged) when the image has no pixels.
inline bool scan_size_ok(long long width, long long height, ScanFile* out) {
    if (width < 1 || height < 1)
        return scan_fail(out, ScanStatus::damaged,
                         "the image has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    if (width > SCAN_MAX_SIDE || height > SCAN_MAX_SIDE || width * height > SCAN_MAX_PIXELS)
        return scan_fail(out, ScanStatus::too_large,
                         "image too large (" + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels; at most " + std::to_string(SCAN_MAX_SIDE) + " a side and " +
                             std::to_string(SCAN_MAX_PIXELS / 1'000'000) + " million in all)");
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
ScanFile decode_tiff(const char* path, const unsigned char* bytes, std::size_t size);
ScanFile decode_bmp(const unsigned char* bytes, std::size_t size);

#endif
