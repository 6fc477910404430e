// image.cpp - the image record and its storage.
//
//   newimage, try_newimage   make an image (with the library's messages, or silently)
//   freeimage, ImagePtr      release an image
//   remove_frame             drops a frame one pixel wide in place
//   copy, CopyVarImage       deep copies into a variable that owns its image
//   try_copy                 deep copy that never ends the process
//   range                    bounds test before stepping to a neighbour
//   sys_abort                the library's fatal report
//
// The size limits are checked before anything is allocated, so a header of
// a few bytes that asks for a huge image costs nothing.
#include "image.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Releases a record whose header or row array may still be missing.
void release_partial(Image* im, int rows_made) {
    if (im == nullptr) return;
    if (im->data != nullptr) {
        for (int i = 0; i < rows_made; ++i) std::free(im->data[i]);
        std::free(im->data);
    }
    std::free(im->info);
    std::free(im);
}

// Bytes of storage the machine has at all.  An image larger than that can't
// be had: allocating it row by row would succeed on paper and end with the
// process killed once the rows are written.
std::uint64_t machine_storage() {
    static const std::uint64_t bytes = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long page_size = ::sysconf(_SC_PAGESIZE);
        if (pages <= 0 || page_size <= 0) return UINT64_MAX;
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }();
    return bytes;
}

// How far make_image got.
enum class Made { image, no_record, no_row };

// The image of nr by nc (both 0 or more); on failure a null pointer, what
// failed, and in *failed_row the row that couldn't be had.
Image* make_image(int nr, int nc, Made* made, int* failed_row) {
    *made = Made::no_record;
    if (!image_size_allowed(nr, nc)) return nullptr;
    auto* im = static_cast<Image*>(std::calloc(1, sizeof(Image)));
    if (im == nullptr) return nullptr;
    im->info = static_cast<ImageInfo*>(std::malloc(sizeof(ImageInfo)));
    if (im->info == nullptr) {
        release_partial(im, 0);
        return nullptr;
    }
    *im->info = ImageInfo{nr, nc, 0, 0};
    // One pointer even for zero rows, so that a null row array always means
    // failure.
    im->data =
        static_cast<unsigned char**>(std::malloc(static_cast<std::size_t>(nr > 0 ? nr : 1) * sizeof(unsigned char*)));
    if (im->data == nullptr) {
        release_partial(im, 0);
        return nullptr;
    }
    for (int i = 0; i < nr; ++i) {
        im->data[i] = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(nc > 0 ? nc : 1)));
        if (im->data[i] == nullptr) {
            release_partial(im, i);
            *made = Made::no_row;
            *failed_row = i;
            return nullptr;
        }
    }
    *made = Made::image;
    return im;
}

}  // namespace

bool image_size_allowed(int nr, int nc) {
    if (nr < 0 || nc < 0 || nr > IMAGE_MAX_SIDE || nc > IMAGE_MAX_SIDE) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(nr) * (static_cast<std::uint64_t>(nc) + IMAGE_ROW_COST);
    return bytes <= IMAGE_MAX_BYTES && bytes <= machine_storage();
}

Image* newimage(int nr, int nc) {
    if (nr < 0 || nc < 0) {
        std::printf("Error: Bad image size (%d,%d)\n", nr, nc);
        return nullptr;
    }
    Made made = Made::no_record;
    int failed_row = 0;
    Image* im = make_image(nr, nc, &made, &failed_row);
    if (made == Made::no_row) {
        std::printf("Out of storage. Newimage - row %d\n", failed_row);
        std::fflush(stdout);
        std::exit(1);
    }
    if (im == nullptr) std::printf("Out of storage in NEWIMAGE.\n");
    return im;
}

Image* try_newimage(int nr, int nc) {
    Made made = Made::no_record;
    int failed_row = 0;
    return make_image(nr, nc, &made, &failed_row);
}

void freeimage(Image* owned) {
    if (owned == nullptr) return;
    release_partial(owned, owned->info != nullptr ? owned->info->rows : 0);
}

void remove_frame(Image* framed) {
    const int rows = framed->info->rows, cols = framed->info->cols;
    if (rows < 2 || cols < 2) return;
    for (int i = 0; i + 2 < rows; ++i)
        std::memmove(framed->data[i], framed->data[i + 1] + 1, static_cast<std::size_t>(cols - 2));
    for (int i = rows - 2; i < rows; ++i) {
        std::free(framed->data[i]);
        framed->data[i] = nullptr;
    }
    framed->info->rows = rows - 2;
    framed->info->cols = cols - 2;
}

namespace {

void copy_pixels(Image* made, Image* source) {
    const auto ncols = static_cast<std::size_t>(source->info->cols);
    for (int i = 0; i < source->info->rows; ++i) {
        if (ncols > 0) std::memcpy(made->data[i], source->data[i], ncols);
    }
    made->info->origin_row = source->info->origin_row;
    made->info->origin_col = source->info->origin_col;
}

}  // namespace

Image* try_copy(Image* src) {
    Image* made = try_newimage(src->info->rows, src->info->cols);
    if (made != nullptr) copy_pixels(made, src);
    return made;
}

void CopyVarImage(Image** dest, Image** src) {
    if (dest == src) return;
    Image* source = *src;
    if (*dest != nullptr) {
        freeimage(*dest);
        *dest = nullptr;
    }
    Image* made = newimage(source->info->rows, source->info->cols);
    if (made == nullptr) sys_abort(0, "No more storage.\n");
    copy_pixels(made, source);
    *dest = made;
}

void copy(Image** dest, Image* src) {
    Image* own = src;
    CopyVarImage(dest, &own);
}

int range(Image* image, int row, int col) {
    if (row < 0 || row >= image->info->rows) return 0;
    if (col < 0 || col >= image->info->cols) return 0;
    return 1;
}

void sys_abort(int val, const char* mess) {
    std::fflush(stdout);
    std::fprintf(stderr, "**** System library ABORT %d: %s ****\n", val, mess);
    std::exit(2);
}
