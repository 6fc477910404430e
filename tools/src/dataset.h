// dataset.h - labelled image sets of the database tools and their fixed split
// into training and validation images.
#ifndef ZELK_TOOLS_DATASET_H
#define ZELK_TOOLS_DATASET_H

#include <string>
#include <vector>

namespace zelk_tools {

struct Sample {
    std::string path;  // as opened
    int digit = -1;    // 0 to 9, -1 when unlabelled
    std::string set;   // name of the set it came from
    bool validation = false;
    int index = -1;  // 0-based place among the sorted names of its folder and digit
};

// Reads a labelled set: a CSV manifest ("path,digit[,set]" lines, an optional
// header line, paths relative to the manifest's folder), or a folder that
// holds such a manifest as "manifest.csv", or a folder with a subfolder per
// digit ("0" to "9") of image files.  The set name defaults to the folder's
// name.  Only the image files of the digit folders (.pbm, .pgm, .pnm, .ppm,
// .pam, .png, .jpg, .jpeg, .tif, .tiff, .bmp, in any case) are read; the
// others are named in a warning.  Appends to out; false with a message in
// error when the source can't be read, holds no image or a line of a
// manifest is no "path,digit[,set]" with a digit 0 to 9.
bool read_labelled(const std::string& source, std::vector<Sample>& out, std::string& error,
                   std::vector<std::string>* warnings = nullptr);

// Marks the validation images: within each folder of images of one digit,
// with the file names sorted, the image of 0-based index i is a validation
// image when i % 5 == 4.  Also sets each sample's index.
void mark_validation(std::vector<Sample>& samples);

// The glyph height of a cropped glyph falls in one of these bands.
struct Band {
    int low;   // included
    int high;  // excluded
};
const std::vector<Band>& height_bands();
// Index into height_bands(), or -1 outside all of them.
int band_of(int height);
std::string band_name(int band);

}  // namespace zelk_tools

#endif
