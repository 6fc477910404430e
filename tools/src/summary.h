// summary.h - accuracy tables of the database tools, and what the builder and
// the evaluator share about labelled sets: coding them, grouping them.
#ifndef ZELK_TOOLS_SUMMARY_H
#define ZELK_TOOLS_SUMMARY_H

#include <cstdio>
#include <string>
#include <vector>

#include "codes.h"
#include "dataset.h"

namespace zelk_tools {

// One image of a labelled set with its code.
struct CodedSample {
    Sample sample;
    Coded coded;
};

// Reads the sources and codes every image on `threads` threads, with a
// progress bar.  Unreadable sources end the program with a message.
std::vector<CodedSample> read_and_code(const std::vector<std::string>& sources, unsigned threads, const char* program,
                                       const GlyphVisitor& visit = {});

// The family of a set: its name without a trailing "-x<factor>", so that a
// set and its scaled copies form one family.
std::string family_of(const std::string& set);

// Group numbers for a list of names, in order of first appearance.
struct Groups {
    std::vector<int> of;             // group of each item
    std::vector<std::string> names;  // name of each group
};
Groups group_by(const std::vector<std::string>& keys);

// Rows named by band: row of each image = its height band, names from band_name.
Groups group_by_band(const std::vector<int>& heights);

struct Column {
    std::string name;
    const std::vector<int>* answers;
};

// A table: per group, the number of images and each column's accuracy in
// per cent; a last row "all".
void print_table(std::FILE* out, const std::string& title, const Groups& rows, const std::vector<int>& truth,
                 const std::vector<Column>& columns);

double percent(std::size_t part, std::size_t whole);

}  // namespace zelk_tools

#endif
