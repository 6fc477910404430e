// zorivoriruziz.cpp - recognizes the digit in one image by its convex
// deficiencies: prints the lakes and bays of the glyph, the training glyphs
// nearest to it and the result line; the exit status is the digit, 255 when
// none was decided, 1 after the usage text, 2 for an unreadable image or a
// missing model.
#include <cstdio>
#include <string>

#include "appfolder.h"
#include "deficiency.h"
#include "image.h"
#include "pipeline.h"

int main(int argc, char* argv[]) {
    if (argc <= 1) {
        std::printf("Usage: zorivoriruziz <image> \n");
        std::printf("This program examines a scanned digit image\n");
        std::printf("and attempts to recognize the digit. \n");
        std::printf("Uses convex deficiencies.\n");
        return 1;
    }
    Image* image = Input_PBM(argv[1]);
    if (image == nullptr) {
        std::printf("The image file '%s' does not exist, or is unreadable.\n", argv[1]);
        return 2;
    }
    invert_image(image);
    DeficiencyModel model;
    std::string error;
    const std::string path = program_folder() + "/" + DEFICIENCY_MODEL;
    if (!load_deficiency_model(path.c_str(), &model, &error)) {
        std::printf("ERROR: %s\n", error.c_str());
        freeimage(image);
        return 2;
    }
    int digit = -1;
    int no_ink = 0;
    Image* glyph = crop_glyph(image, &no_ink);
    if (glyph != nullptr) {
        DeficiencyReport report;
        digit = classify_deficiencies(model, glyph, &report);
        print_deficiency_report(stdout, report);
        std::printf("Found a '%d'\n", digit);
    } else if (no_ink != 0) {
        std::printf("The image holds no ink: no digit to recognize.\n");
    }
    std::printf("THE NUMBER WAS %d  (method 2) \n\n\n", digit);
    freeimage(glyph);
    freeimage(image);
    return digit & 0xff;
}
