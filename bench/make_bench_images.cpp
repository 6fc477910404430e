// make_bench_images.cpp - writes the benchmark images into a folder:
//   digit.pbm   (a) a typical digit, 80 by 80, raw bit map
//   page.pbm    (b) 4000 by 4000 raw bit map, one large digit and 100,000 specks
//   ink.pbm     (c) 4000 by 4000 raw bit map, ink everywhere
//   page-ascii.pbm, page-ascii.pgm   (d) image (b) as an ASCII bit map and grey map
//   page.pgm    image (b) as a raw grey map
#include <cstdio>
#include <string>

#include "bench_images.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make_bench_images <folder>\n");
        return 1;
    }
    const std::string dir = argv[1];
    struct Output {
        const char* name;
        Image* (*make)();
        int pbm_class;
    };
    const Output outputs[] = {
        {"digit.pbm", bench_images::typical_digit, 4},     {"page.pbm", bench_images::specked_page, 4},
        {"page-ascii.pbm", bench_images::specked_page, 1}, {"page-ascii.pgm", bench_images::specked_page, 2},
        {"page.pgm", bench_images::specked_page, 5},       {"ink.pbm", bench_images::ink_page, 4},
    };
    Image* page = nullptr;
    for (const Output& o : outputs) {
        // The specked page is made once for its four files.
        Image* im = nullptr;
        if (o.make == bench_images::specked_page) {
            if (page == nullptr) page = bench_images::specked_page();
            im = page;
        } else {
            im = o.make();
        }
        const std::string path = dir + "/" + o.name;
        if (im == nullptr || !bench_images::write_file(im, path, o.pbm_class)) {
            std::fprintf(stderr, "make_bench_images: can't write %s\n", path.c_str());
            return 2;
        }
        if (im != page) freeimage(im);
    }
    freeimage(page);
    return 0;
}
