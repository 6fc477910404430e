// image.cpp - the image record and its storage.
//
//   newimage, freeimage   make and release an image
//   copy, CopyVarImage    deep copies into a variable that owns its image
//   range                 bounds test before stepping to a neighbour
//   sys_abort             the library's fatal report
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

}  // namespace

Image* newimage(int nr, int nc) {
    if (nr < 0 || nc < 0) {
        std::printf("Error: Bad image size (%d,%d)\n", nr, nc);
        return nullptr;
    }
    const std::uint64_t needed = static_cast<std::uint64_t>(nr) * (static_cast<std::uint64_t>(nc) + sizeof(unsigned char*));
    auto* im = needed > machine_storage() ? nullptr : static_cast<Image*>(std::calloc(1, sizeof(Image)));
    if (im == nullptr) {
        std::printf("Out of storage in NEWIMAGE.\n");
        return nullptr;
    }
    im->info = static_cast<ImageInfo*>(std::malloc(sizeof(ImageInfo)));
    if (im->info == nullptr) {
        release_partial(im, 0);
        std::printf("Out of storage in NEWIMAGE.\n");
        return nullptr;
    }
    *im->info = ImageInfo{nr, nc, 0, 0};
    // One pointer even for zero rows, so that a null row array always means
    // failure.
    im->data = static_cast<unsigned char**>(
        std::malloc(static_cast<std::size_t>(nr > 0 ? nr : 1) * sizeof(unsigned char*)));
    if (im->data == nullptr) {
        release_partial(im, 0);
        std::printf("Out of storage in NEWIMAGE.\n");
        return nullptr;
    }
    for (int i = 0; i < nr; ++i) {
        im->data[i] = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(nc > 0 ? nc : 1)));
        if (im->data[i] == nullptr) {
            std::printf("Out of storage. Newimage - row %d\n", i);
            std::fflush(stdout);
            release_partial(im, i);
            std::exit(1);
        }
    }
    return im;
}

void freeimage(Image* owned) {
    if (owned == nullptr) return;
    release_partial(owned, owned->info != nullptr ? owned->info->rows : 0);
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
    const auto ncols = static_cast<std::size_t>(source->info->cols);
    for (int i = 0; i < source->info->rows; ++i) {
        if (ncols > 0) std::memcpy(made->data[i], source->data[i], ncols);
    }
    made->info->origin_row = source->info->origin_row;
    made->info->origin_col = source->info->origin_col;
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
