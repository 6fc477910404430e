// formats.h - the text, tab-separated line and JSON object of a result.
#ifndef ZELK_READER_FORMATS_H
#define ZELK_READER_FORMATS_H

#include <string>

#include "zelk/reader.h"

namespace zelk {

// The text zelk-read prints for the glyphs of a line: a digit each, '?' for
// one it could not read.
std::string line_text(const Line& line);

}  // namespace zelk

#endif
