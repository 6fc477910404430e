// pipeline.h - from a grey image to a Result: the reading behind every way in.
#ifndef ZELK_READER_PIPELINE_H
#define ZELK_READER_PIPELINE_H

#include "scan.h"
#include "state.h"
#include "zelk/reader.h"

namespace zelk {

// Reads the first page of a loaded file into *result (whose path and format
// the caller has set).  Throws Error for options the image can't meet and
// when storage runs out.
void read_scan(const ReaderState& state, const ScanFile& file, const ReadOptions& options, Result* result);

}  // namespace zelk

#endif
