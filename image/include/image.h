// image.h - the image record, its storage and the portable bitmap files.
//
// An Image is a grid of unsigned bytes addressed row first (row 0 at the top).
// Each row is its own block of `cols` bytes reached through `data`; pixel access
// is plain indexing with no bounds check, so code that may step outside asks
// range() first.  The variable that holds an Image's address owns the image.
#ifndef ZELK_IMAGE_H
#define ZELK_IMAGE_H

#include <cstdint>
#include <cstdio>
#include <memory>

struct ImageInfo {
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t origin_row;
    std::int32_t origin_col;
};

struct Image {
    ImageInfo* info;
    unsigned char** data;
};

// ---- record and storage ---------------------------------------------------

// Limits of the images the library makes.  Each side is at most
// IMAGE_MAX_SIDE, and rows * (cols + IMAGE_ROW_COST) at most IMAGE_MAX_BYTES:
// every row is a block of its own, whose pointer and allocator header cost
// about IMAGE_ROW_COST bytes beyond its pixels, so a million empty rows count
// like a large image.  A 20000 by 20000 scan takes 0.4 GB and fits.  An image
// larger than the machine's memory is refused as well.
constexpr int IMAGE_MAX_SIDE = 1 << 20;
constexpr std::uint64_t IMAGE_MAX_BYTES = std::uint64_t{1} << 30;
constexpr std::uint64_t IMAGE_ROW_COST = 32;

// True when an image of nr by nc (both 0 or more) lies within the limits.
bool image_size_allowed(int nr, int nc);

// New image of nr rows by nc columns, origin (0, 0), pixels not cleared.
// Negative sizes, sizes beyond the limits and exhausted storage print their
// message on standard output and give a null pointer; a row that can't be had
// ends the process (status 1).  The caller owns the result.
Image* newimage(int nr, int nc);

// As newimage, but prints nothing and never ends the process: a null pointer
// for a negative size, a size beyond the limits or storage that runs out at
// any step.  The caller owns the result.
Image* try_newimage(int nr, int nc);

// Releases every row the header counts, the header, the row array and the
// record.  `owned` may be null.
void freeimage(Image* owned);

// Owning handle for code outside the C interface: releases with freeimage.
struct ImageRelease {
    void operator()(Image* owned) const { freeimage(owned); }
};
using ImagePtr = std::unique_ptr<Image, ImageRelease>;

// Removes a frame one pixel wide in place: pixel (i, j) takes the value of
// pixel (i + 1, j + 1), then rows and cols each shrink by 2.  The rows keep
// their buffers; the two rows no longer counted are released, so freeimage
// of the result still releases everything.  An image with fewer than two
// rows or columns has no frame and is left as it is.
void remove_frame(Image* framed);

// *dest receives a new deep copy of src (pixels and origin); the image that
// *dest held before is released.  Ends the process (status 2) without storage.
void copy(Image** dest, Image* src);

// As copy(), with the source given through its variable.  The same variable on
// both sides does nothing.
void CopyVarImage(Image** dest, Image** src);

// New deep copy of src (pixels and origin), or a null pointer when storage
// runs out; prints nothing and never ends the process.
Image* try_copy(Image* src);

// 1 when (row, col) lies inside the image, else 0.
int range(Image* image, int row, int col);

// Writes "**** System library ABORT val: mess ****" to standard error and
// ends the process with status 2.
[[noreturn]] void sys_abort(int val, const char* mess);

// ---- portable bitmap files ------------------------------------------------

// Origin read from the last "#origin col row" header comment; moved into the
// next image made by Input_PBM, which sets both back to 0.
extern int PBM_SE_ORIGIN_ROW;
extern int PBM_SE_ORIGIN_COL;

// Reads a P1, P2, P4 or P5 file.  Writes the header report to standard error.
// Gives a null pointer (after one line on standard output) for a file that
// can't be opened, isn't a bit map or grey map, or is beyond the size limits;
// ends the process for a colour map (status 2) or a raw file that can't be
// repositioned (status 3).  A raw grey map whose maximum value is above 255
// has two bytes a sample, most significant first; such a sample is stored as
// sample * 255 / maxval rounded up (at most 255), so that only 0 stays 0.
// The caller owns the result.
Image* Input_PBM(const char* fn);

enum class PbmStatus {
    ok,          // an image
    unopenable,  // no such file, no permission, or a FIFO, device or socket
    not_pbm,     // a folder, or a header that isn't that of a portable bitmap file
    colour,      // a colour map (P3, P6)
    too_large,   // beyond the size limits, or storage ran out
};

// What the header says; all 0 until the magic and numbers have been read.
struct PbmHeader {
    int pbm_class = 0;
    int width = 0;
    int height = 0;
    int maxval = 0;
};

struct PbmRead {
    PbmStatus status = PbmStatus::unopenable;
    PbmHeader header;
    ImagePtr image;  // when status is ok
};

// Opens a regular file for reading in binary mode; a null pointer for one
// that can't be opened or is no regular file (a folder, a device, a FIFO,
// which is refused without waiting for a writer).  The caller closes it.
std::FILE* fopen_regular(const char* fn);

// Reads a regular file as Input_PBM does, but never ends the process: every
// outcome is a status.  Without `messages` nothing is printed; with it, the
// lines Input_PBM prints on the way are printed as well (the failure lines and
// newimage's on standard output, the header report on standard error), but
// not the fatal report of a colour map, which is the caller's to give.  The
// raster is read from the file as opened, never reopened.  A refused file
// leaves no origin behind.  Safe to call from several threads at once (the
// origin variables are guarded).
PbmRead read_pbm(const char* fn, bool messages = false);

// Writes the image as an ASCII grey map (P2) with its origin comment and
// returns it.  Ends the process (status 2) when the file can't be created.
Image* Output_PBM(Image* image, const char* filename);

// Header reader steps.  The line buffer holds PBM_LINE_SIZE bytes.
constexpr int PBM_LINE_SIZE = 256;

// Fetches the next header line that is neither empty nor a comment into buf
// (line feed and terminating zero included; a CR before the LF is dropped).
// Comment lines go to pbm_param on the way.  Returns 0 on success, -1 when the
// file ends inside a line or a line is longer than the buffer allows.
int pbm_getln(std::FILE* f, char* buf);

// Reads the next unsigned decimal header number from buf at *bp, fetching
// further header lines as needed.  Returns 0 on success, -1 when no number
// stands there (a sign, a letter, a '#', a run of more than 79 digits, a
// value beyond int, or the end of the file).
int get_num_pbm(std::FILE* f, char* buf, int* bp, int* val);

// Interprets one comment line; "#origin c r" sets the origin variables.
void pbm_param(const char* s);

// ---- utilities --------------------------------------------------------------

// Every pixel below level becomes 0, every other one 255.
void threshold(Image* image, int level);

// Threshold by iterative selection: starting from the mean, the half-sum of
// the means below and from the threshold on, until it stays the same
// (single precision).  *thresh receives it truncated; 0 for an image without
// pixels.
void thresh_is(Image* image, int* thresh);

// Prints a structuring element (its size, origin and values) between two rule
// lines on standard output.  `se` may be null.
void print_se(Image* se);

// New matrix of nr rows by nc floats, all 0.0: m[row][col].  Exhausted storage
// writes "Out of storage: F2D." (the row array) or "Out of storage: F2D i."
// (row i) to standard error and ends the process (status 1).  The caller owns
// the result and releases it with free_f2d.
float** f2d(int nr, int nc);

// Releases a matrix made by f2d.  `owned` may be null.
void free_f2d(float** owned);

// State of the generator, 132531 when the process starts.
extern int seed;

// Next pseudo-random value in (0, 1]: the state times 16807 modulo 2^31 - 1,
// divided by 2^31 - 1.  The state stays within 1 to 2^31 - 1.
double drand32();

// Sets the state of the generator.
void srand32(int value);

// Shows the image with the viewer "vimo", found on the search path: writes it
// to "x.tmp" in the working folder, runs "vimo  x.tmp" and waits for it, then
// removes the file.  Ends the process (status 2) when "x.tmp" can't be created.
void Display(Image* image);

#endif
