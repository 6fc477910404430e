// state.h - what a zelk::Reader holds: its settings and the loaded models.
#ifndef ZELK_READER_STATE_H
#define ZELK_READER_STATE_H

#include "recognizers.h"
#include "scan.h"
#include "zelk/reader.h"

namespace zelk {

struct ReaderState {
    ReaderConfig config;  // models and db as found
    Models models;
    // The memory of the images its files hold, shared by the threads that read with it.
    mutable ScanBudget budget{scan_default_budget()};
};

}  // namespace zelk

#endif
