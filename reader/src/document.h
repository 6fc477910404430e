// document.h - the numbers of a page: its text lines found (or the page
// taken as one line, or the fields given), each line read into numbers.
#ifndef ZELK_READER_DOCUMENT_H
#define ZELK_READER_DOCUMENT_H

#include "scan.h"
#include "state.h"
#include "text_line.h"
#include "zelk/reader.h"

namespace zelk {

// The kinds of a line's glyphs by the reader's kind model.
zelk_read::LineKinds line_kinds(const ReaderState& state);

// Reads a grey page as the options' layout says: every text line of it,
// the whole image as one line, or each field as one line (an empty field
// gives an empty line).  *negative receives whether light ink on dark paper
// was found.  Throws Error when storage runs out or a field leaves the image.
Page read_page(const ReaderState& state, Image* grey, const ReadOptions& options, bool* negative);

// The line as zelk-read prints it: its numbers, separated by one blank (each
// by its digits alone with digits_only).
std::string line_text(const Line& line, bool digits_only);

}  // namespace zelk

#endif
