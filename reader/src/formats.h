// formats.h - what zelk-read writes of a result besides Result's own text,
// TSV and JSON: hOCR, and the escaping of paths in tab-separated lines.
#ifndef ZELK_READER_FORMATS_H
#define ZELK_READER_FORMATS_H

#include <string>

#include "zelk/reader.h"

namespace zelk {

// Internal helpers of the formats are all in reader.h's public interface
// (escape_field, hocr_head, hocr_foot, Result::to_tsv, to_json,
// to_hocr_pages).

}  // namespace zelk

#endif
