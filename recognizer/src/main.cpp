// main.cpp - zelk: recognizes the digit in one bit map or grey map file.
//
// The exit status is the digit, 255 when none was decided; 1 after the usage
// text, 2 for an unreadable image or a missing database.  The database is
// "prof.db" in the working folder, or the one installed beside the program.
#include <cstdio>

#include "appfolder.h"
#include "database.h"
#include "image.h"
#include "pipeline.h"

int main(int argc, char* argv[]) {
    if (argc <= 1) {
        std::printf("Usage: zelk <image> \n");
        std::printf("This program examines a scanned digit image\n");
        std::printf("and attempts to recognize the digit. \n");
        std::printf("Uses profiles.\n");
        return 1;
    }
    Image* image = Input_PBM(argv[1]);
    if (image == nullptr) {
        std::printf("The image file '%s' does not exist, or is unreadable.\n", argv[1]);
        return 2;
    }
    invert_image(image);
    // "prof.db" of the working folder, else the installation folder's; when
    // neither opens, get_database gives its report on the working folder's.
    if (std::FILE* db = std::fopen(default_database_path().c_str(), "r")) {
        load_database(db);
        std::fclose(db);
    } else {
        get_database();
    }
    const int digit = recnum(image);
    freeimage(image);
    return digit & 0xff;
}
