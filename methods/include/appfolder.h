// appfolder.h - the installation folder of the running program.
#ifndef ZELK_APPFOLDER_H
#define ZELK_APPFOLDER_H

#include <string>

// Folder of the running executable (from /proc/self/exe), without a trailing
// slash; empty when it can't be found.
std::string program_folder();

#endif
