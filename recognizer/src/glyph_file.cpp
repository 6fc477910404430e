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

GlyphFile glyph_of_file(const char* path, bool messages) {
    GlyphFile g;
    PbmRead r = read_pbm(path, messages);
    g.read = r.status;
    g.header = r.header;
    switch (r.status) {
        case PbmStatus::ok: break;
        case PbmStatus::unopenable:
        case PbmStatus::not_pbm: g.status = GlyphStatus::unreadable; return g;
        case PbmStatus::colour: g.status = GlyphStatus::colour; return g;
        case PbmStatus::too_large: g.status = GlyphStatus::too_large; return g;
    }
    invert_image(r.image.get());
    int no_ink = 0;
    g.glyph.reset(cut_glyph(r.image.get(), &no_ink));
    g.status = g.glyph ? GlyphStatus::ok : no_ink != 0 ? GlyphStatus::no_ink : GlyphStatus::no_crop;
    return g;
}
