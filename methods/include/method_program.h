// method_program.h - the driver that the recognizers by convex deficiencies
// and by vector templates share with zelk's manner: usage text, loading and
// inverting the image, loading the model from the installation folder,
// isolating and cropping the glyph, the result line and the exit status.
#ifndef ZELK_METHOD_PROGRAM_H
#define ZELK_METHOD_PROGRAM_H

#include <functional>
#include <string>

#include "image.h"

struct MethodProgram {
    const char* name;   // program name in the usage text
    std::string uses;   // last line of the usage text, without its line end
    int number;         // method number of the result line
    const char* model;  // model file in the installation folder
    // Loads the model from path; false with a one-line reason in *error.
    std::function<bool(const std::string& path, std::string* error)> load;
    // Classifies the cropped glyph and prints its report; returns the digit,
    // -1 when undecided.
    std::function<int(Image* glyph)> recognize;
    // Called with the image path once the command line is known to name an
    // image, before it is read.
    std::function<void(const char* image)> starting;
    // Further paragraph of the --help text, without its last line end.
    std::string help;
};

// Runs the program: the exit status is the digit, 255 when none was decided,
// 1 after the usage text, 2 for an unreadable image or a missing model.
// "--help" and "--version" as the only argument print the help text or
// "NAME VERSION" and give 0; to recognize a file of that name, name it
// "./--help".
int run_method_program(int argc, char* argv[], const MethodProgram& program);

#endif
