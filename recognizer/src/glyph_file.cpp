// glyph_file.cpp - glyph_of_file: reading, inversion and cropping of one file
// with statuses instead of the library's ends of the process.
//
// The loaded image is not needed once its glyph is cut out, so the glyph is
// isolated in it in place: one image's storage less than zelk's own path.
#include "glyph_file.h"

#include "pipeline.h"

const char* glyph_status_text(GlyphStatus status) {
    switch (status) {
        case GlyphStatus::ok: return "ok";
        case GlyphStatus::unreadable: return "unreadable";
        case GlyphStatus::colour: return "colour";
        case GlyphStatus::no_ink: return "no ink";
        case GlyphStatus::no_crop: return "no crop";
        case GlyphStatus::too_large: return "too large";
    }
    return "?";
}

GlyphStatus glyph_status_of_read(PbmStatus read) {
    switch (read) {
        case PbmStatus::ok: return GlyphStatus::ok;
        case PbmStatus::unopenable:
        case PbmStatus::not_pbm: return GlyphStatus::unreadable;
        case PbmStatus::colour: return GlyphStatus::colour;
        case PbmStatus::too_large: return GlyphStatus::too_large;
    }
    return GlyphStatus::unreadable;
}

GlyphFile glyph_of_file(const char* path, bool messages) {
    GlyphFile g;
    PbmRead r = read_pbm(path, messages);
    g.read = r.status;
    g.header = r.header;
    g.status = glyph_status_of_read(r.status);
    if (g.status != GlyphStatus::ok) return g;
    invert_image(r.image.get());
    int no_ink = 0;
    g.glyph.reset(cut_glyph(r.image.get(), &no_ink, &g.other_area));
    g.status = g.glyph ? GlyphStatus::ok : no_ink != 0 ? GlyphStatus::no_ink : GlyphStatus::no_crop;
    return g;
}
