// outfile.h - the files the tools write: replaced whole or not at all.
#ifndef ZELK_TOOLS_OUTFILE_H
#define ZELK_TOOLS_OUTFILE_H

#include <string>
#include <string_view>

namespace zelk_tools {

// Writes bytes as the file path.  A regular file (or a new one) is replaced
// through a temporary file in the same folder, made exclusively under a name
// nobody can guess, written, flushed to the disk and renamed over path: a
// reader sees the old file or the new one, never a torn one, and when
// anything fails the old file stays and the temporary file is removed.  A
// symbolic link at path is replaced by the new file, never followed.
// Anything else that exists (a folder, a FIFO, a device) is refused without
// being opened.  The new file keeps the mode of the regular file it
// replaces, else it gets 0666 less the umask.  `durable` also waits until
// the bytes are on the disk before the rename (a database, a model); files
// made by the thousand (rendered digits) skip that.  false with a one-line
// reason in error.
bool replace_file(const std::string& path, std::string_view bytes, std::string& error, bool durable = true);

}  // namespace zelk_tools

#endif
