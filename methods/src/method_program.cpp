// method_program.cpp - the shared driver of the two method programs.
#include "method_program.h"

#include <cstdio>

#include "appfolder.h"
#include "pipeline.h"

int run_method_program(int argc, char* argv[], const MethodProgram& program) {
    if (argc <= 1) {
        std::printf("Usage: %s <image> \n", program.name);
        std::printf("This program examines a scanned digit image\n");
        std::printf("and attempts to recognize the digit. \n");
        std::printf("%s\n", program.uses.c_str());
        return 1;
    }
    if (program.starting) program.starting();
    Image* image = Input_PBM(argv[1]);
    if (image == nullptr) {
        std::printf("The image file '%s' does not exist, or is unreadable.\n", argv[1]);
        return 2;
    }
    invert_image(image);
    std::string error;
    if (!program.load(program_folder() + "/" + program.model, &error)) {
        std::printf("ERROR: %s\n", error.c_str());
        freeimage(image);
        return 2;
    }
    int digit = -1;
    int no_ink = 0;
    Image* glyph = crop_glyph(image, &no_ink);
    if (glyph != nullptr) {
        digit = program.recognize(glyph);
        std::printf("Found a '%d'\n", digit);
    } else if (no_ink != 0) {
        std::printf("The image holds no ink: no digit to recognize.\n");
    }
    std::printf("THE NUMBER WAS %d  (method %d) \n\n\n", digit, program.number);
    freeimage(glyph);
    freeimage(image);
    return digit & 0xff;
}
