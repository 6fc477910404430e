// scan.h - scans as people have them: image files of any common format read
// into grey, turned into ink and paper, and the glyphs of a line of digits
// found, mended and split.
//
//   load_scan        any netpbm, PNG, JPEG, TIFF or BMP file -> grey image
//   binarize_scan    grey -> ink image (ink 0, paper 1), polarity detected
//   binarize_line    the same, small print enlarged first
//   remove_rules     ink image -> boxes, underlines and grid lines taken out
//   find_glyphs      ink image -> the glyphs of a line, left to right
//   read_line        the glyphs read by a recognizer, touching ones split
//   scan_glyph       the one glyph of a single-digit image, pieces merged
//   find_text_lines  ink image of a page -> its text lines, upright, in order
//
// Grey images hold 0 for black and 255 for white.  Every image handed out is
// owned by the caller through an ImagePtr.
#ifndef ZELK_SCAN_H
#define ZELK_SCAN_H

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "glyph_file.h"
#include "image.h"

// ---- loading ------------------------------------------------------------------

// Largest image accepted: sides and pixel count.  Larger ones are refused
// before anything is allocated.
constexpr int SCAN_MAX_SIDE = 30000;
constexpr long long SCAN_MAX_PIXELS = 50'000'000;
// Largest file read.
constexpr long long SCAN_MAX_BYTES = 512LL << 20;
// Most scans of a progressive JPEG file (a photo has about ten).
constexpr int SCAN_MAX_JPEG_SCANS = 200;
// Bytes a pixel costs at most while a file is read into ink and glyphs: the
// decoded raster (up to 4), the grey and ink images, the glyph labels (4)
// and the threshold's work.
constexpr long long SCAN_BYTES_PER_PIXEL = 12;

// Seconds one file may take to decode before it is given up as too costly,
// counted from the start of load_scan, or from the moment its share of a
// budget is granted.  Program-wide; 0 or less gives up at the first check.
extern double scan_time_budget;

enum class ScanStatus { ok, unreadable, not_image, unsupported, truncated, damaged, too_large, no_storage, too_costly };

class ScanBudget;

// A share of a ScanBudget, held until it is destroyed.  Move-only.
class ScanReservation {
public:
    ScanReservation() = default;
    ScanReservation(ScanReservation&& other) noexcept;
    ScanReservation& operator=(ScanReservation&& other) noexcept;
    ScanReservation(const ScanReservation&) = delete;
    ScanReservation& operator=(const ScanReservation&) = delete;
    ~ScanReservation();
    void release();
    long long bytes() const { return bytes_; }

private:
    friend class ScanBudget;
    ScanBudget* budget_ = nullptr;
    long long bytes_ = 0;
};

// The memory of the images a batch holds at once, shared by its threads.
// Each file reserves its estimate (SCAN_BYTES_PER_PIXEL a pixel of the size
// its header gives, and the file's bytes) before its raster is allocated,
// and waits while the others' reservations leave too little.  A file alone
// always gets its share, however large, so a batch fits where one file fits.
class ScanBudget {
public:
    explicit ScanBudget(long long bytes) : limit_(bytes) {}
    ScanBudget(const ScanBudget&) = delete;
    ScanBudget& operator=(const ScanBudget&) = delete;
    // Waits until `bytes` fit beside what is held, or nothing else is held.
    ScanReservation reserve(long long bytes);
    long long limit() const { return limit_; }
    long long in_use() const;
    long long peak() const;  // the most held at once

private:
    friend class ScanReservation;
    void give_back(long long bytes);
    const long long limit_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    long long used_ = 0, peak_ = 0;
};

// The budget of a batch on this machine: $ZELK_MEMORY_BUDGET MiB when that is
// set, else half of the memory the process may have (the physical memory, or
// less under an address-space or data limit).
long long scan_default_budget();

struct ScanFile {
    // The file's share of the budget given to load_scan, held as long as the
    // ScanFile lives: keep it while the image is worked on.  First, so that
    // it is given back after the image is freed.
    ScanReservation memory;
    ScanStatus status = ScanStatus::unreadable;
    ImagePtr grey;            // 0 black .. 255 white; null unless ok
    const char* format = "";  // "PBM", "PGM", "PPM", "PAM", "PNG", "JPEG", "TIFF", "BMP"
    int pages = 1;            // pages in the file
    int page = 1;             // the page read, 1 the first
    std::string error;        // one line without the file name, empty when ok
};

// Reads an image file of any supported format.  Colour becomes luminance,
// transparency is laid over white, 16-bit samples are scaled to 8 bits.
// The file is opened without waiting (a FIFO is refused, not read), read
// once and decoded from those bytes.  With a budget, the file's estimate is
// reserved from it once the header is known.  Never ends the process and
// writes nothing; a failure, storage that runs out included, is status and
// error.  page: the page of a file of several (a TIFF's directories) to
// read; a page the file doesn't have is an error (damaged), and a format
// of one page reads its only page whatever page is asked.
ScanFile load_scan(const char* path, ScanBudget* budget = nullptr, int page = 1);

// load_scan of a whole file held in memory; bytes are only read.
ScanFile load_scan_bytes(const unsigned char* bytes, std::size_t size, ScanBudget* budget = nullptr,
                         int page = 1);

// Grey of one pixel of 8-bit samples, channels 1 (grey), 2 (grey, alpha), 3
// (RGB) or 4 (RGBA), as the loader makes grey of colour.
unsigned char scan_grey_pixel(const unsigned char* samples, int channels);

// "not an image file", "truncated file", ... as the error names the reason
// of a status.
const char* scan_status_name(ScanStatus status);

// The netpbm reader alone, from bytes in memory (the loader's first choice
// for netpbm files; public for the tests and fuzzing).
ScanFile decode_netpbm(const unsigned char* bytes, std::size_t size);

// ---- ink and paper -----------------------------------------------------------

enum class ThresholdMethod {
    otsu,       // one level for the whole image
    sauvola,    // a level per pixel from the mean and spread around it
    flattened,  // the paper's brightness divided out, then Otsu
};

struct Binarization {
    ThresholdMethod method = ThresholdMethod::flattened;
    bool negative = false;  // light ink on dark paper was found
    int level = -1;         // the global level used (otsu, flattened), else -1
};

// Ink image of a grey image: ink 0, paper 1, the size of the grey image.
// Images of two grey levels or fewer are taken as they are (the darker one is
// ink, unless the polarity says otherwise).  *info (may be null) receives what
// was decided.
ImagePtr binarize_scan(Image* grey, ThresholdMethod method = ThresholdMethod::flattened, Binarization* info = nullptr);

// Small print: lines whose glyphs are lower than this are binarized enlarged.
constexpr int SCAN_SMALL_LINE = 20;

// The ink of a grey line (or field) as binarize_scan makes it; when its
// glyphs are lower than SCAN_SMALL_LINE pixels, of the grey enlarged
// `scale` times first (2 to 4, to glyphs of about 40 pixels), so that the
// threshold keeps the strokes' shape.  Coordinates in ink are those of the
// grey times scale.
struct LineInk {
    ImagePtr ink;  // null when storage runs out
    int scale = 1;
    Binarization info;
};
LineInk binarize_line(Image* grey, ThresholdMethod method = ThresholdMethod::flattened);

// The grey image enlarged factor times, bilinear; null beyond the size limits.
ImagePtr upsample_grey(Image* grey, int factor);

// True when the grey image is a negative: its border is mostly dark and
// there is more dark than light overall, once a gradient of light across a
// grey image is taken out.
bool scan_is_negative(Image* grey);

// ---- glyphs --------------------------------------------------------------------

struct GlyphBox {
    int top = 0, left = 0, bottom = -1, right = -1;  // inclusive
    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
};

// One glyph of a line: the connected pieces it is made of, limited to the
// columns first_col..last_col, and in each row of its box to
// row_from..row_to when those are given (a part of touching digits, cut
// along a path).
struct Glyph {
    GlyphBox box;
    std::vector<int> pieces;  // labels of the pieces (see GlyphMap)
    int first_col = 0, last_col = -1;
    std::vector<int> row_from, row_to;  // empty, or one a row of box
    // The columns of row r (inside box) that belong to the glyph.
    int from(int r) const { return row_from.empty() ? first_col : std::max(first_col, row_from[r - box.top]); }
    int to(int r) const { return row_to.empty() ? last_col : std::min(last_col, row_to[r - box.top]); }
};

// The 8-connected pieces of ink of an image and the glyphs made of them.
struct GlyphMap {
    int rows = 0, cols = 0;
    std::vector<int> label;  // rows x cols, 0 for paper, else piece + 1
    std::vector<GlyphBox> piece_box;
    std::vector<int> piece_area;
    std::vector<Glyph> glyphs;  // left to right
    int line_height = 0;        // typical glyph height
    // Decimal points and colons between glyphs (a colon's two dots one
    // box), left to right; no part of any glyph.
    std::vector<GlyphBox> separators;
    // For each piece that is a part of a glyph drawn in parts (display
    // segments, matrix dots), the gap its crop is closed over; else 0.
    std::vector<int> piece_bridge;
};

// Finds the pieces of ink, drops specks and ruled lines, and merges pieces
// that belong to one glyph (the segments or dots of a digit drawn in parts,
// pieces that overlap in columns, or a small piece close beside a larger
// one).  Decimal points and colons between glyphs are kept apart as
// separators.  Glyphs are ordered by their left column.
GlyphMap find_glyphs(Image* ink);

// Whether each label of the map (0 paper, else piece + 1) is one of the
// glyph's pieces.
std::vector<char> glyph_labels(const GlyphMap& map, const Glyph& glyph);

// The box of the glyph's own pixels within its columns (and rows' columns);
// bottom < 0 when it holds none.
GlyphBox glyph_ink_box(const GlyphMap& map, const Glyph& glyph);

// The cropped glyph as the recognizers take it: its bounding box, its own
// pixels 0 and all others 255.  Null when it holds no ink.  `ink` is
// glyph_ink_box(map, glyph), when it is known.
ImagePtr crop_scan_glyph(const GlyphMap& map, const Glyph& glyph);
ImagePtr crop_scan_glyph(const GlyphMap& map, const Glyph& glyph, const GlyphBox& ink);

// The glyph of a single-digit ink image: the glyph of most ink (its pieces
// merged; of equal ones the first in raster order, as zelk's largest
// region), cropped as above.  Null without ink.
ImagePtr scan_glyph(Image* ink);

// ---- boxes and rules -----------------------------------------------------------

// A box of a form field, a comb field's cell, a table's cell or a display's
// frame: the paper inside its sides, in page coordinates (the image's
// origin added).
struct RuleBox {
    GlyphBox box;
    bool empty = true;      // no ink left inside: a gap between numbers, an empty position
    bool position = false;  // narrow enough for one digit: a position of a boxed field
    int ink = 0;            // ink pixels left inside
};

struct RuleReport {
    std::vector<RuleBox> boxes;   // rows top to bottom, each left to right
    std::vector<GlyphBox> rules;  // every line taken out, in page coordinates
};

// Finds separate boxes, comb fields, table grids, display frames and solid
// and dotted underlines in an ink image (ink 0, as binarize_scan makes it)
// of a line or a field, and takes them out in place before find_glyphs:
// a line's pixels are erased only where no stroke crosses it, so digits
// that touch or cross a line keep their ink.
RuleReport remove_rules(Image* ink);

// ---- from a file to a glyph ---------------------------------------------------

enum class GlyphPieces {
    largest,  // the largest 8-connected region alone, as zelk keeps it
    merged,   // the glyph of most ink, its pieces merged (scan_glyph)
    both,     // the largest region as glyph and the merged one as merged, from one reading
};

// glyph_of_file for every format.  zelk's own files (bit maps, and grey maps
// of 8-bit samples) and files that are no image at all are read by its
// reader, into its ink convention (every non-zero sample is ink), exactly as
// glyph_of_file reads them; every other file (PNG, JPEG, TIFF, BMP, colour
// and PAM maps, plain grey maps of 16-bit samples, plain bit maps whose bits
// run together) by load_scan and binarize_scan.  With
// `messages`, the reader's lines are printed as glyph_of_file prints them,
// and a file the loader refuses gets "<path>: <reason>" on standard error.
// Never ends the process.  Safe to call from several threads.
GlyphFile scan_glyph_of_file(const char* path, bool messages = false, GlyphPieces pieces = GlyphPieces::largest);

// ---- reading a line ------------------------------------------------------------

// What a recognizer says of one cropped glyph.
struct DigitGuess {
    int digit = -1;
    float confidence = 0;  // 0..1
    // How much the glyph looks like any digit at all, 0..1: a half digit or
    // two digits together may still win a clear vote.  Choosing where to cut
    // or join weighs confidence x fit.
    float fit = 1;
    int runner_up = -1;
    float runner_up_score = 0;
};
using GlyphRecognizer = std::function<DigitGuess(Image* glyph)>;

struct ReadDigit {
    GlyphBox box;
    DigitGuess guess;
};

// Reads the glyphs of map left to right.  A glyph much wider than the line's
// digits is tried as two to four touching digits cut at thin columns, and
// two narrow neighbours close together as one digit broken apart; what the
// recognizer is surest of wins.
std::vector<ReadDigit> read_line(const GlyphMap& map, const GlyphRecognizer& recognize);

// ---- the text lines of a page -------------------------------------------------

struct LayoutOptions {
    // How sure a reading of an upright line image (ink 0, paper 1) is, any
    // scale; decides between a page and the page turned 180 degrees.  When
    // empty, lines are taken the way their shape gives first (0 or 90).
    std::function<double(Image* line_ink)> score;
    int orientation_lines = 3;  // the longest lines read both ways
    // Added to each scored line of the way the page came when it came
    // nearly upright: most pages are, so their lines must read clearly
    // better turned over to be turned.
    double upright_bonus = 0;
    int min_glyph = 6;        // pixels: smaller pieces never start a line
    double word_gap = 2.5;    // line heights: pieces further apart start a new line
    double column_gap = 1.5;  // line heights: a gutter this wide between lines parts columns
    double straight = 0.5;    // degrees: a skew below this is not turned out
    int margin = -1;          // paper round a line image; -1: a quarter of its height, at least 4
    bool copy_whole = true;   // a page that is one line: copy it into the line's ink (else ink stays null)
};

// One text line.  Its image is upright and deskewed: ink 0, paper 1, only
// the line's own pieces, a margin of paper round them.  Pixel (x = column,
// y = row) of it lies at page column to_page[0] x + to_page[1] y + to_page[2],
// page row to_page[3] x + to_page[4] y + to_page[5] (round to the nearest).
struct TextLine {
    ImagePtr ink;
    GlyphBox page_box;  // the box of its pieces on the page
    double to_page[6] = {1, 0, 0, 0, 1, 0};
    double skew = 0;     // degrees, clockwise (the line falls to the right), -45..45
    int rotation = 0;    // 0, 90, 180, 270: the page's clockwise turn undone
    int column = 0;      // left to right, within the columns the line lies among
    int pieces = 0;      // pieces of ink it holds
    bool whole = false;  // the line is the whole page image (ink its copy, or null without copy_whole)
};

struct PageLayout {
    std::vector<TextLine> lines;  // top to bottom, a column's lines before the next column's
    int rotation = 0;
    double skew = 0;
    bool flipped_by_score = false;  // the score turned the page 180 degrees
};

// The text lines of an ink image (ink 0, paper 1; binarize_scan's output).
// Specks, ruled lines and frames start no line.  A page whose pieces make
// one straight line gives that line with the whole image as its ink and the
// identity mapping, so a one-line image is read as it was before.  An image
// without ink, or with specks only, gives no line.  A line whose image can't
// be had for want of storage is dropped.  Cost goes with the runs of ink.
PageLayout find_text_lines(Image* ink, const LayoutOptions& options = {});

// The page coordinates (column, row) of line pixel (x, y).
inline void line_to_page(const TextLine& line, double x, double y, double* col, double* row) {
    *col = line.to_page[0] * x + line.to_page[1] * y + line.to_page[2];
    *row = line.to_page[3] * x + line.to_page[4] * y + line.to_page[5];
}

#endif
