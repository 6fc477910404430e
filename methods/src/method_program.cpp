// method_program.cpp - the shared driver of the two method programs.
//
// The file is read and its glyph cropped by scan_glyph_of_file with the
// reader's messages (zelk's reader for zelk's files, the loader of scans for
// every other format), the pieces of a broken glyph merged, and every outcome
// is answered as zelk answers it: the same lines, the same statuses.
#include "method_program.h"

#include <cstdio>
#include <cstring>

#include "appfolder.h"
#include "scan.h"

namespace {

void print_usage(const MethodProgram& program) {
    std::printf("Usage: %s <image> \n", program.name);
    std::printf("This program examines a scanned digit image\n");
    std::printf("and attempts to recognize the digit. \n");
    std::printf("%s\n", program.uses.c_str());
}

}  // namespace

int run_method_program(int argc, char* argv[], const MethodProgram& program) {
    if (argc <= 1) {
        print_usage(program);
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_usage(program);
        std::printf(
            "\nThe image is a netpbm, PNG, JPEG, TIFF or BMP file; grey and colour\n"
            "become ink by an automatic threshold.  The model is '%s' beside the\n"
            "program.\n",
            program.model);
        if (!program.help.empty()) std::printf("%s\n", program.help.c_str());
        std::printf(
            "\nExit status: the digit found; 255 when none was decided; 1 without an\n"
            "image; 2 when the image or the model can't be read.\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", program.name, ZELK_VERSION);
        return 0;
    }
    if (program.starting) program.starting(argv[1]);
    const GlyphFile file = scan_glyph_of_file(argv[1], true, GlyphPieces::merged);
    if (file.status == GlyphStatus::colour) sys_abort(0, "Colour image.");
    if (file.status == GlyphStatus::unreadable || file.status == GlyphStatus::too_large) {
        std::printf("The image file '%s' does not exist, or is unreadable.\n", argv[1]);
        return 2;
    }
    std::string error;
    if (!program.load(in_program_folder(program.model), &error)) {
        std::printf("ERROR: %s\n", error.c_str());
        return 2;
    }
    int digit = -1;
    if (file.glyph) {
        digit = program.recognize(file.glyph.get());
        std::printf("Found a '%d'\n", digit);
    } else if (file.status == GlyphStatus::no_ink) {
        std::printf("The image holds no ink: no digit to recognize.\n");
    }
    std::printf("THE NUMBER WAS %d  (method %d) \n\n\n", digit, program.number);
    return digit & 0xff;
}
