// pipeline.cpp - the reading of a loaded page of a scan: read into lines and
// numbers (document.h), and the text zelk-read prints made of all pages read.
#include "pipeline.h"

#include <string>

#include "document.h"

namespace zelk {

void read_scan(const ReaderState& state, const ScanFile& file, const ReadOptions& options, Result* result) {
    result->pages_in_file = file.pages;
    if (options.page < 0 || options.page > file.pages)
        throw Error(ErrorKind::usage, "no page " + std::to_string(options.page) + " in a file of " +
                                          std::to_string(file.pages) + (file.pages == 1 ? " page" : " pages"));
    Page page = read_page(state, file.grey.get(), options, &result->negative);
    page.number = file.page;
    result->pages.push_back(std::move(page));
    // One printed line a line that holds numbers (with fields, one a field),
    // the pages one after the other.
    result->text.clear();
    bool first = true;
    for (const Page& p : result->pages)
        for (const Line& line : p.lines) {
            if (line.numbers.empty() && options.layout != Layout::fields) continue;
            if (!first) result->text += '\n';
            result->text += line_text(line, options.digits_only);
            first = false;
        }
}

}  // namespace zelk
