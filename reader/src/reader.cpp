// reader.cpp - zelk::Reader: the models found and loaded once, and the three
// ways in (a file, its bytes, a pixel buffer), each made a grey image for the
// pipeline.
//
// The models lie in the installation folder with the programs.  The library
// finds it from its own place (dladdr): beside it, as in the build tree, or
// at the installed distance from the library folder (ZELK_MODELS_RELATIVE).
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include "appfolder.h"
#include "database.h"
#include "pipeline.h"
#include "state.h"
#include "zelk/reader.h"

namespace zelk {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string folder_of(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

// The installation folder as seen from this library's own file.
std::string installed_models() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&installed_models), &info) == 0 || info.dli_fname == nullptr)
        return {};
    // The name as the loader found it, maybe through a relative search path.
    std::string here = folder_of(info.dli_fname);
    if (char* real = ::realpath(here.c_str(), nullptr)) {
        here = real;
        std::free(real);
    }
    if (exists(here + "/" + TEMPLATE_MODEL)) return here;
    return here + "/" + ZELK_MODELS_RELATIVE;
}

std::string models_folder(const std::string& given) {
    if (!given.empty()) return given;
    if (const char* env = std::getenv("ZELK_MODELS"); env != nullptr && env[0] != '\0') return env;
    return installed_models();
}

ReadMethod read_method(Method m) {
    switch (m) {
        case Method::deficiencies: return ReadMethod::deficiencies;
        case Method::profiles: return ReadMethod::profiles;
        case Method::combined: return ReadMethod::combined;
        case Method::templates: break;
    }
    return ReadMethod::templates;
}

// The profile database lives in program-wide arrays: one a process, loaded
// by the first reader that needs it and kept for every later one.
std::mutex profile_mutex;
std::string profile_db;  // the database loaded, empty before

// The file's own name, so that two spellings of one database are one.
std::string canonical(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out = real;
    std::free(real);
    return out;
}

void check_loaded_profiles(const std::string& db) {
    if (!profile_db.empty() && profile_db != canonical(db))
        throw Error(ErrorKind::models, "the profile database '" + profile_db +
                                           "' is loaded already; a process holds one (not '" + db + "')");
}

ErrorKind kind_of(ScanStatus s) {
    switch (s) {
        case ScanStatus::not_image: return ErrorKind::not_image;
        case ScanStatus::unsupported: return ErrorKind::unsupported;
        case ScanStatus::truncated: return ErrorKind::truncated;
        case ScanStatus::damaged: return ErrorKind::damaged;
        case ScanStatus::too_large: return ErrorKind::too_large;
        case ScanStatus::no_storage: return ErrorKind::no_storage;
        case ScanStatus::too_costly: return ErrorKind::too_costly;
        case ScanStatus::ok:
        case ScanStatus::unreadable: break;
    }
    return ErrorKind::unreadable;
}

void read_loaded_into(const ReaderState& state, const ScanFile& file, const ReadOptions& options, Result* r) {
    if (file.status != ScanStatus::ok) throw Error(kind_of(file.status), file.error);
    try {
        read_scan(state, file, options, r);
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::no_storage, "no storage for the image");
    }
}

Result read_loaded(const ReaderState& state, const ScanFile& file, std::string path, const ReadOptions& options) {
    Result r;
    r.path = std::move(path);
    r.format = file.format;
    read_loaded_into(state, file, options, &r);
    return r;
}

// The page of the options, or every page of the file one after the other;
// load(n) loads page n.
template <typename Load>
Result read_pages(const ReaderState& state, std::string path, const ReadOptions& options, Load&& load) {
    const ScanFile first = load(options.page > 0 ? options.page : 1);
    Result r = read_loaded(state, first, std::move(path), options);
    if (options.page == 0)
        for (int p = 2; p <= first.pages; ++p) read_loaded_into(state, load(p), options, &r);
    return r;
}

}  // namespace

Error::Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

const char* error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::unreadable: return "unreadable";
        case ErrorKind::not_image: return "not_image";
        case ErrorKind::unsupported: return "unsupported";
        case ErrorKind::truncated: return "truncated";
        case ErrorKind::damaged: return "damaged";
        case ErrorKind::too_large: return "too_large";
        case ErrorKind::no_storage: return "no_storage";
        case ErrorKind::too_costly: return "too_costly";
        case ErrorKind::models: return "models";
        case ErrorKind::usage: return "usage";
    }
    return "?";
}

const char* version() { return ZELK_VERSION; }

Reader::Reader(const ReaderConfig& config) {
    auto state = std::make_shared<ReaderState>();
    state->config = config;
    state->config.models = models_folder(config.models);
    if (state->config.models.empty()) throw Error(ErrorKind::models, "can't find the folder of the models");
    const ReadMethod method = read_method(config.method);
    const bool profiles = method == ReadMethod::profiles || method == ReadMethod::combined;
    if (state->config.db.empty())
        state->config.db = exists(DATABASE_FILE) ? DATABASE_FILE : state->config.models + "/" + DATABASE_FILE;
    std::string error;
    std::unique_lock<std::mutex> lock(profile_mutex, std::defer_lock);
    if (profiles) {
        lock.lock();
        check_loaded_profiles(state->config.db);
    }
    // Loading the database again would rewrite arrays other readers use.
    const std::string db_to_load = profiles && profile_db.empty() ? state->config.db : std::string();
    if (!load_models(method, state->config.models, db_to_load, &state->models, &error))
        throw Error(ErrorKind::models, error);
    if (!db_to_load.empty()) profile_db = canonical(db_to_load);
    state_ = std::move(state);
}

const ReaderConfig& Reader::config() const { return state_->config; }

Result Reader::read_file(const std::string& path, const ReadOptions& options) const {
    return read_pages(*state_, path, options,
                      [&](int page) { return load_scan(path.c_str(), &state_->budget, page); });
}

Result Reader::read_bytes(const void* data, std::size_t size, const ReadOptions& options) const {
    if (data == nullptr && size != 0) throw Error(ErrorKind::usage, "no bytes given");
    static const unsigned char kNone = 0;
    const auto* bytes = data != nullptr ? static_cast<const unsigned char*>(data) : &kNone;
    return read_pages(*state_, {}, options,
                      [&](int page) { return load_scan_bytes(bytes, size, &state_->budget, page); });
}

Result Reader::read_pixels(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride, int channels,
                           const ReadOptions& options) const {
    if (pixels == nullptr) throw Error(ErrorKind::usage, "no pixels given");
    if (channels != 1 && channels != 3 && channels != 4)
        throw Error(ErrorKind::usage, "pixels of " + std::to_string(channels) + " channels (1, 3 or 4 are read)");
    if (width < 1 || height < 1)
        throw Error(ErrorKind::damaged, "the image has no pixels (" + std::to_string(width) + " x " +
                                            std::to_string(height) + ")");
    if (width > SCAN_MAX_SIDE || height > SCAN_MAX_SIDE || static_cast<long long>(width) * height > SCAN_MAX_PIXELS)
        throw Error(ErrorKind::too_large, "image too large (" + std::to_string(width) + " x " +
                                              std::to_string(height) + " pixels; at most " +
                                              std::to_string(SCAN_MAX_SIDE) + " a side and " +
                                              std::to_string(SCAN_MAX_PIXELS / 1'000'000) + " million in all)");
    const std::ptrdiff_t row_bytes = static_cast<std::ptrdiff_t>(width) * channels;
    if (stride < row_bytes && stride > -row_bytes)
        throw Error(ErrorKind::usage, "a stride of " + std::to_string(stride) + " bytes is shorter than a row of " +
                                          std::to_string(row_bytes));
    ScanFile file;
    file.format = "pixels";
    file.grey.reset(try_newimage(height, width));
    if (!file.grey) throw Error(ErrorKind::no_storage, "no storage for the image");
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* row = pixels + r * stride;
        unsigned char* out = file.grey->data[r];
        if (channels == 1) {
            std::copy_n(row, width, out);
            continue;
        }
        // As the loader makes grey of colour: BT.601 luminance, alpha laid over white.
        for (int c = 0; c < width; ++c) {
            const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(c) * channels;
            out[c] = scan_grey_pixel(p, channels);
        }
    }
    file.status = ScanStatus::ok;
    return read_loaded(*state_, file, {}, options);
}

}  // namespace zelk
