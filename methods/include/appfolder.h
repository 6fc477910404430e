// appfolder.h - the installation folder of the running program, and the
// folder that holds its results file.
#ifndef ZELK_APPFOLDER_H
#define ZELK_APPFOLDER_H

#include <string>

// Folder of the running executable (from /proc/self/exe), without a trailing
// slash; empty when it can't be found.
std::string program_folder();

// Folder of the results file "salida.txt" for programs installed in
// `folder`: `folder` itself when this user may write there, as in a build
// tree or a private installation; otherwise the user's own
// $XDG_CACHE_HOME/zelk (~/.cache/zelk), created when missing.  The window
// program and the template method ask the same question, so they agree.
std::string results_folder(const std::string& folder);

#endif
