// glyph_file.h - from an image file to its cropped glyph, in one call that
// never ends the process: every outcome is a status.
#ifndef ZELK_GLYPH_FILE_H
#define ZELK_GLYPH_FILE_H

#include <cstddef>

#include "image.h"

enum class GlyphStatus {
    ok,          // a glyph
    unreadable,  // no regular file that can be opened, or no bit map or grey map
    colour,      // a colour map (P3, P6), whatever comments come before its magic
    no_ink,      // no sample of the image is ink
    no_crop,     // storage ran out for the crop
    too_large,   // the image is beyond the size limits, or storage ran out for it
};

// "ok", "unreadable", "colour", "no ink", "no crop", "too large".
const char* glyph_status_text(GlyphStatus status);

// The status of a file that the reader answered with `read`: ok for an
// image (whose glyph is still to be cut), else the refusal's status.
GlyphStatus glyph_status_of_read(PbmStatus read);

struct GlyphFile {
    GlyphStatus status = GlyphStatus::unreadable;
    PbmStatus read = PbmStatus::unopenable;  // the reader's own outcome
    PbmHeader header;                        // the file's class, size and maximum value
    ImagePtr glyph;                          // when ok: the glyph's bounding box, glyph pixels 0, all others 255
    std::size_t other_area = 0;              // pixels of the largest ink region left out of the glyph
    ImagePtr merged;                         // the glyph with its pieces merged, when asked for beside it
};

// Reads the file (read_pbm), turns it into the ink convention and crops its
// largest 8-connected ink region, as zelk does before classifying.  Without
// `messages` nothing is printed; with it, the reader's lines are printed as
// Input_PBM prints them (see read_pbm).  Safe to call from several threads.
GlyphFile glyph_of_file(const char* path, bool messages = false);

#endif
