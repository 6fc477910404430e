// zorivoriruziz.cpp - recognizes the digit in one image by its convex
// deficiencies: prints the lakes and bays of the glyph, the training glyphs
// nearest to it and the result line; the exit status is the digit, 255 when
// none was decided, 1 after the usage text, 2 for an unreadable image or a
// missing model.
#include <string>

#include "deficiency.h"
#include "method_program.h"

int main(int argc, char* argv[]) {
    DeficiencyModel model;
    MethodProgram program{
        DEFICIENCY_PROGRAM,
        "Uses convex deficiencies.",
        2,
        DEFICIENCY_MODEL,
        [&](const std::string& path, std::string* error) { return load_deficiency_model(path.c_str(), &model, error); },
        [&](Image* glyph) {
            DeficiencyReport report;
            const int digit = classify_deficiencies(model, glyph, &report);
            print_deficiency_report(stdout, report);
            return digit;
        },
        {},
        {}};
    return run_method_program(argc, argv, program);
}
