// json.h - JSON strings of any bytes, for the tools' and the reader's
// JSON output.
#ifndef ZELK_TOOLS_JSON_H
#define ZELK_TOOLS_JSON_H

#include <cstddef>
#include <string>

namespace zelk_tools {

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t utf8_length(const std::string& s, std::size_t i);

// A JSON string: quotes, backslashes and control characters escaped, and
// every byte b that is no part of valid UTF-8 written as the escape of the
// low surrogate U+DC00 + b (\udc80 to \udcff), so that any file name maps
// back to its bytes (as Python's surrogateescape decodes it).
std::string json_string(const std::string& s);

}  // namespace zelk_tools

#endif
