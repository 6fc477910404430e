// toolkit.h - the window toolkit inside the console tools: painting without a
// display and without the toolkit's own chatter on the tools' streams.
#ifndef ZELK_TOOLS_TOOLKIT_H
#define ZELK_TOOLS_TOOLKIT_H

#include <string>

class QImage;

namespace zelk_tools {

// Before the toolkit's application object is made: the offscreen platform
// unless another is asked for, and the toolkit's debug, information and
// warning messages (such as the one about a missing runtime folder) dropped;
// its critical and fatal messages still reach standard error.
void quiet_toolkit();

// The application object that text painting needs, made once (after
// quiet_toolkit) when the program has none.
void ensure_toolkit();

// Saves a picture as a PNG file through replace_file: no torn or empty file
// is left when it can't be written.  false with a reason in error.
bool save_png(const QImage& image, const std::string& path, std::string& error);

}  // namespace zelk_tools

#endif
