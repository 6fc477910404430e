// fuzz_support.cpp - header pre-scan, scratch files and the sys_abort
// stand-in of the fuzz harnesses.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "image.h"

// Predicts from an input's header how Input_PBM must end, then runs it and aborts on any
// disagreement. read_input scans the bytes in memory, turns away large ones before anything is
// written, and otherwise has the reader open a scratch file that holds them. A fatal report on the
// way arrives as a ProcessEnd, which read_input catches. The scan and the reader share the origin
// variables, so these go back to 0 before and after each scan.
HeaderScan scan_header(const std::uint8_t* data, std::size_t size) {
    HeaderScan scan;
    if (size == 0) return scan;
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (f == nullptr) std::abort();
    char buf[PBM_LINE_SIZE];
    if (pbm_getln(f, buf) == 0 && buf[0] == 'P' && buf[1] >= '1' && buf[1] <= '6') {
        const int pbm_class = buf[1] - '0';
        int bp = 2, width = 0, height = 0, maxval = 1;
        bool ok = get_num_pbm(f, buf, &bp, &width) == 0 && get_num_pbm(f, buf, &bp, &height) == 0;
        if (ok && pbm_class != 1 && pbm_class != 4) ok = get_num_pbm(f, buf, &bp, &maxval) == 0;
        if (ok) {
            scan.pbm_class = pbm_class;
            // Neither factor exceeds int, so 64 bits hold the product. A header of 1048576 rows
            // and 0 columns costs exactly 16777216 and still runs; one more row makes it large.
            const auto cost = static_cast<std::uint64_t>(height) * (static_cast<std::uint64_t>(width) + kRowCost);
            scan.large = pbm_class != 3 && pbm_class != 6 && cost > kMaxPixels;
            scan.fits = image_size_allowed(height, width);
        }
    }
    std::fclose(f);
    reset_reader_state();
    return scan;
}

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    // The result of fclose counts too, since buffered bytes may fail to reach the file only then.
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) std::abort();
}

std::string scratch_dir() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') return tmp;
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

namespace {

struct ScratchFile {
    std::string name;
    explicit ScratchFile(const char* suffix) {
        name = scratch_dir() + "/zelk-fuzz-" + std::to_string(getpid()) + suffix;
    }
    ~ScratchFile() { unlink(name.c_str()); }
};

}  // namespace

const std::string& scratch_file(const char* suffix) {
    // Static, so one file per suffix is overwritten by each input and unlinked by the destructors
    // at normal exit.
    static std::map<std::string, std::unique_ptr<ScratchFile>> files;
    auto& file = files[suffix];
    if (!file) file = std::make_unique<ScratchFile>(suffix);
    return file->name;
}

Image* read_input(const std::uint8_t* data, std::size_t size, bool* skipped) {
    reset_reader_state();
    const HeaderScan scan = scan_header(data, size);
    *skipped = scan.large;
    if (scan.large) return nullptr;
    const std::string& name = scratch_file(".pbm");
    write_file(name, data, size);

    const bool colour = scan.pbm_class == 3 || scan.pbm_class == 6;
    Image* image = nullptr;
    try {
        image = Input_PBM(name.c_str());
    } catch (const ProcessEnd& end) {
        // Only a colour map ends the reader's process.
        if (!colour || end.message != "Colour image.") std::abort();
        return nullptr;
    }
    // Reached only when nothing was thrown, so a colour map here means that its fatal report never
    // came.
    if (colour || (image == nullptr) != (scan.pbm_class == 0 || !scan.fits)) std::abort();
    return image;
}

void reset_reader_state() {
    PBM_SE_ORIGIN_ROW = 0;
    PBM_SE_ORIGIN_COL = 0;
}

// sys_abort as the harnesses link it (-Wl,--wrap): the report becomes an
// exception the harness checks.
extern "C" [[noreturn]] void __wrap__Z9sys_abortiPKc(int val, const char* mess) {
    (void)val;
    // Status 2 whatever val is, as sys_abort itself exits.
    throw ProcessEnd{2, mess};
}
