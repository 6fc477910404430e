// appfolder.h - the installation folder, the names of its files, the default
// profile database and the folder of the results file.
//
// Every program of the system lies in one folder beside its data files; each
// finds that folder from its own executable, so the build tree runs as
// installed.
#ifndef ZELK_APPFOLDER_H
#define ZELK_APPFOLDER_H

#include <string>

// Programs of the installation folder.
inline constexpr const char* ZELK_PROGRAM = "zelk";
inline constexpr const char* DEFICIENCY_PROGRAM = "zorivoriruziz";
inline constexpr const char* TEMPLATE_PROGRAM = "zirazuvedovu";
inline constexpr const char* VIEWER_PROGRAM = "vimo";
inline constexpr const char* WINDOW_PROGRAM = "Brivane";

// Data files of the installation folder.
inline constexpr const char* DATABASE_FILE = "prof.db";
inline constexpr const char* DEFICIENCY_MODEL = "deficiency.dat";
inline constexpr const char* TEMPLATE_MODEL = "templates.dat";

// The results file of the vector-template method.
inline constexpr const char* RESULTS_FILE = "salida.txt";

// Folder of the running executable (from /proc/self/exe), without a trailing
// slash; empty when it can't be found.
std::string program_folder();

// Path of the file name in the installation folder; name alone (the working
// folder) when the installation folder can't be found.
std::string in_program_folder(const char* name);

// The profile database a program uses when none is named: "prof.db" in the
// working folder when there is one (readable or not), else the one in the
// installation folder when that exists, else "prof.db" again, so that the
// caller's failure names the file it looked for first.
std::string default_database_path();

// Why the user's cache folder can't hold the results file.
enum class CacheRefusal {
    none,
    no_home,     // neither an absolute XDG_CACHE_HOME nor HOME is set
    not_made,    // the folder doesn't exist and can't be made (see errno_value)
    symlink,     // it is a symbolic link
    not_folder,  // it is something other than a folder
    not_owned,   // it belongs to another user
    shared,      // others may write in it (its mode gives the group or all users write permission)
};

struct ResultsFolder {
    std::string path;  // the folder, without a trailing slash; empty when refused
    CacheRefusal refusal = CacheRefusal::none;
    std::string cache;  // the cache folder that was refused, when one was
    int errno_value = 0;
};

// Folder of the results file for programs installed in `folder`: `folder`
// itself when this user may write there, as in a build tree or a private
// installation; otherwise the user's own $XDG_CACHE_HOME/zelk (~/.cache/zelk),
// made with mode 0700 when missing. An existing one is used only when it is a
// folder of this user's that no one else may write in, not a symbolic link
// to one. The window program and
// the template method ask the same question, so they agree.
ResultsFolder results_folder(const std::string& folder);

// One line, without a line end, saying why the cache folder was refused;
// empty when it wasn't.
std::string refusal_text(const ResultsFolder& results);

#endif
