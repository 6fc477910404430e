// glyph_file.cpp - scan_glyph_of_file: zelk's reader for zelk's own files,
// the loader for everything else.
//
// The first bytes tell which: the formats zelk's reader refuses or can't
// know (colour and PAM maps, PNG, JPEG, TIFF, BMP) go to the loader, all
// other files to read_pbm, which answers a file that is no image as zelk
// does.  A plain grey map whose maximum value needs 16 bits, and a plain bit
// map whose stored pixels are anything but 0 and 1 (bits written without
// blanks, which zelk's reader takes as one large number), are read again by
// the loader.
#include <cstdio>
#include <cstring>
#include <new>

#include "pipeline.h"
#include "scan.h"

namespace {

// True for the files that only the loader reads: colour and PAM maps, PNG,
// JPEG, TIFF and BMP.  Everything else, a file that can't be opened or isn't
// an image at all included, goes to zelk's reader, which answers as zelk does.
bool loader_format(const char* path) {
    std::FILE* f = fopen_regular(path);  // a FIFO would block the open
    if (f == nullptr) return false;
    unsigned char m[4] = {};
    const std::size_t n = std::fread(m, 1, 4, f);
    std::fclose(f);
    if (n < 2) return false;
    if (m[0] == 'P') return m[1] == '3' || m[1] == '6' || m[1] == '7';
    if (m[0] == 'B' && m[1] == 'M') return true;
    if (n < 4) return false;
    return (m[0] == 0x89 && m[1] == 'P' && m[2] == 'N' && m[3] == 'G') ||
           (m[0] == 0xff && m[1] == 0xd8 && m[2] == 0xff) ||
           (m[0] == 'I' && m[1] == 'I' && (m[2] == '*' || m[2] == '+') && m[3] == 0) ||
           (m[0] == 'M' && m[1] == 'M' && m[2] == 0 && (m[3] == '*' || m[3] == '+'));
}

bool only_bits(Image* image) {
    for (int r = 0; r < image->info->rows; ++r)
        for (int c = 0; c < image->info->cols; ++c)
            if (image->data[r][c] > 1) return false;
    return true;
}

// Crops the glyph of an ink image (ink 0) into g.
void crop(Image* ink, GlyphPieces pieces, GlyphFile* g) {
    int no_ink = 0;
    if (pieces == GlyphPieces::both) {
        // Each crop marks the pixels it reads: the merged one reads a copy.
        ImagePtr copy(try_copy(ink));
        if (!copy) {
            g->status = GlyphStatus::too_large;
            return;
        }
        g->merged = scan_glyph(copy.get());
    }
    if (pieces == GlyphPieces::merged) {
        g->glyph = scan_glyph(ink);
        no_ink = g->glyph ? 0 : 1;
        for (int r = 0; r < ink->info->rows && no_ink; ++r)
            for (int c = 0; c < ink->info->cols; ++c)
                if (ink->data[r][c] == 0) no_ink = 0;
    } else {
        g->glyph.reset(cut_glyph(ink, &no_ink, &g->other_area));
    }
    g->status = g->glyph ? GlyphStatus::ok : no_ink != 0 ? GlyphStatus::no_ink : GlyphStatus::no_crop;
}

GlyphFile glyph_of_any_file(const char* path, bool messages, GlyphPieces pieces) {
    GlyphFile g;
    if (!loader_format(path)) {
        PbmRead r = read_pbm(path, messages);
        g.read = r.status;
        g.header = r.header;
        const bool wide = r.header.pbm_class == 2 && r.header.maxval > 255;
        const bool run_together = r.status == PbmStatus::ok && r.header.pbm_class == 1 && !only_bits(r.image.get());
        if (!wide && !run_together) {
            g.status = glyph_status_of_read(r.status);
            if (g.status != GlyphStatus::ok) return g;
            invert_image(r.image.get());
            crop(r.image.get(), pieces, &g);
            return g;
        }
    }
    ScanFile file = load_scan(path);
    if (file.status != ScanStatus::ok) {
        if (messages) std::fprintf(stderr, "%s: %s\n", path, file.error.c_str());
        g.status = file.status == ScanStatus::too_large || file.status == ScanStatus::no_storage ? GlyphStatus::too_large
                                                                                        : GlyphStatus::unreadable;
        return g;
    }
    g.read = PbmStatus::ok;
    g.header = {0, file.grey->info->cols, file.grey->info->rows, 255};
    ImagePtr ink = binarize_scan(file.grey.get());
    if (!ink) {
        g.status = GlyphStatus::too_large;
        return g;
    }
    crop(ink.get(), pieces, &g);
    return g;
}

}  // namespace

GlyphFile scan_glyph_of_file(const char* path, bool messages, GlyphPieces pieces) {
    try {
        return glyph_of_any_file(path, messages, pieces);
    } catch (const std::bad_alloc&) {
        GlyphFile g;
        g.status = GlyphStatus::too_large;  // as storage that runs out in zelk's reader
        return g;
    }
}
