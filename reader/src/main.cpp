// main.cpp - zelk-read: reads the number in each image file given, through
// libzelk.
//
// One file: its digits as one line on standard output.  Several files, or
// "-" for a list of paths on standard input: a tab-separated line per file.
// --json: one JSON array with each file's digits, boxes and runner-ups.
// The models are loaded once; a pool of threads reads the files, and the
// results are written in the order of the files, each as soon as every
// earlier one is out, with at most a window of them held, so memory stays
// flat however long the list is.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appfolder.h"
#include "zelk/reader.h"

namespace {

const char kUsage[] =
    "Usage: zelk-read [options] FILE...\n"
    "       zelk-read [options] -          (paths of the files on standard input, one a line)\n"
    "\n"
    "Reads the number in each image (netpbm, PNG, JPEG, TIFF or BMP; grey or colour,\n"
    "a negative too).  With one file it prints the digits as one line; with several,\n"
    "a tab-separated line per file: path, text, confidence of each digit, status.\n"
    "\n"
    "  --method M    templates (default), deficiencies, profiles or combined\n"
    "  --json        JSON: per file the digits with their boxes, confidences and\n"
    "                runner-ups\n"
    "  --threshold T otsu, sauvola or flattened (default): how grey becomes ink\n"
    "  --db FILE     profile database of the methods profiles and combined\n"
    "                (default ./prof.db, else the one of the installation folder)\n"
    "  --threads N   files read at once (default: the number of processors)\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "Exit status: 0 when every file gave digits, 1 when some file gave none, 2 when\n"
    "a file could not be read (the worst of them), 3 for a usage error or missing models.\n";

constexpr int kUsageStatus = 3;
constexpr std::size_t kWindow = 256;  // results held at most, waiting for earlier ones

struct Options {
    zelk::Method method = zelk::Method::templates;
    zelk::Threshold threshold = zelk::Threshold::flattened;
    bool json = false;
    bool from_stdin = false;
    std::string db;
    unsigned threads = 0;
    std::vector<std::string> files;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "zelk-read: %s\n(see zelk-read --help)\n", message.c_str());
    std::exit(kUsageStatus);
}

Options parse(int argc, char** argv) {
    Options o;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(a + " needs a value");
            return argv[++i];
        };
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            if (a == "-") o.from_stdin = true;
            else o.files.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("zelk-read %s\n", ZELK_VERSION);
            std::exit(0);
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--method") {
            const std::string m = value();
            if (m == "templates") o.method = zelk::Method::templates;
            else if (m == "deficiencies") o.method = zelk::Method::deficiencies;
            else if (m == "profiles") o.method = zelk::Method::profiles;
            else if (m == "combined") o.method = zelk::Method::combined;
            else usage_error("unknown method '" + m + "'");
        } else if (a == "--threshold") {
            const std::string t = value();
            if (t == "otsu") o.threshold = zelk::Threshold::otsu;
            else if (t == "sauvola") o.threshold = zelk::Threshold::sauvola;
            else if (t == "flattened") o.threshold = zelk::Threshold::flattened;
            else usage_error("unknown threshold '" + t + "'");
        } else if (a == "--db") {
            o.db = value();
        } else if (a == "--threads") {
            const std::string t = value();
            char* end = nullptr;
            const long n = std::strtol(t.c_str(), &end, 10);
            if (end == t.c_str() || *end != '\0' || n < 1 || n > 256) usage_error("--threads takes 1 to 256");
            o.threads = static_cast<unsigned>(n);
        } else {
            usage_error("unknown option '" + a + "'");
        }
    }
    if (o.files.empty() && !o.from_stdin) usage_error("no file given");
    if (o.from_stdin && !o.files.empty()) usage_error("'-' stands alone, without other files");
    return o;
}

// ---- reading one file --------------------------------------------------------

struct FileResult {
    std::string path;
    int status = 0;  // 0 digits read, 1 none, 2 unreadable
    std::optional<zelk::Result> result;
    std::optional<zelk::Error> error;
};

FileResult read_one(const zelk::Reader& reader, const std::string& path, const zelk::ReadOptions& options) {
    FileResult r;
    r.path = path;
    try {
        r.result = reader.read_file(path, options);
        r.status = r.result->numbers().empty() ? 1 : 0;
    } catch (const zelk::Error& e) {
        r.error = e;
        r.status = 2;
    }
    return r;
}

// ---- the pool ----------------------------------------------------------------------

// Hands out the paths, one at a time, from the command line or standard input.
class PathSource {
public:
    explicit PathSource(const Options& o) : options_(o) {}
    // The next path and its number; false at the end.
    bool next(std::string* path, std::size_t* number) {
        if (options_.from_stdin) {
            std::string line;
            for (;;) {
                if (!std::getline(std::cin, line)) return false;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) break;
            }
            *path = line;
        } else {
            if (at_ >= options_.files.size()) return false;
            *path = options_.files[at_];
        }
        ++at_;
        *number = at_ - 1;
        return true;
    }
    std::size_t known_total() const { return options_.from_stdin ? 0 : options_.files.size(); }

private:
    const Options& options_;
    std::size_t at_ = 0;
};

class Writer {
public:
    Writer(bool json, bool single, bool progress, std::size_t total)
        : json_(json), single_(single), progress_(progress), total_(total) {}

    // Stores a result; writes it and every later one that is ready when it is next.
    void put(std::size_t number, FileResult r) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return number < next_ + kWindow; });
        ready_.emplace(number, std::move(r));
        for (auto it = ready_.find(next_); it != ready_.end(); it = ready_.find(next_)) {
            write(it->second);
            ready_.erase(it);
            ++next_;
        }
        space_.notify_all();
    }
    int worst() const { return worst_; }
    void finish() {
        if (json_) std::fputs(next_ == 0 ? "[]\n" : "\n]\n", stdout);
        if (progress_ && next_ > 0) std::fputs("\r\033[K", stderr);
        std::fflush(stdout);
    }

private:
    void write(const FileResult& r) {
        worst_ = std::max(worst_, r.status);
        if (r.result && r.result->pages_in_file > 1)
            std::fprintf(stderr, "zelk-read: %s: %s file of %d pages: only the first is read\n", r.path.c_str(),
                         r.result->format.c_str(), r.result->pages_in_file);
        if (json_) {
            std::fputs(next_ == 0 ? "[\n" : ",\n", stdout);
            std::fputs((r.error ? zelk::error_json(r.path, *r.error) : r.result->to_json()).c_str(), stdout);
        } else if (single_) {
            if (r.error) std::fprintf(stderr, "zelk-read: %s: %s\n", r.path.c_str(), r.error->what());
            else std::printf("%s\n", r.result->text.c_str());
        } else {
            std::fputs((r.error ? zelk::error_tsv(r.path, *r.error) : r.result->to_tsv()).c_str(), stdout);
        }
        if (progress_ && (next_ % 64 == 63)) {
            if (total_ > 0) std::fprintf(stderr, "\r%zu/%zu files", next_ + 1, total_);
            else std::fprintf(stderr, "\r%zu files", next_ + 1);
        }
    }

    std::mutex mutex_;
    std::condition_variable space_;
    std::map<std::size_t, FileResult> ready_;
    std::size_t next_ = 0;
    int worst_ = 0;
    const bool json_, single_, progress_;
    const std::size_t total_;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // The models of the installation folder, beside the program.
    zelk::ReaderConfig config;
    config.method = options.method;
    config.models = program_folder();
    config.db = options.db.empty() ? default_database_path() : options.db;
    std::optional<zelk::Reader> reader;
    try {
        reader.emplace(config);
    } catch (const zelk::Error& e) {
        std::fprintf(stderr, "zelk-read: %s\n", e.what());
        return kUsageStatus;
    }
    zelk::ReadOptions read_options;
    read_options.threshold = options.threshold;
    const bool single = !options.from_stdin && options.files.size() == 1;
    PathSource source(options);
    const bool progress = !single && ::isatty(STDERR_FILENO) && !::isatty(STDOUT_FILENO);
    Writer writer(options.json, single, progress, source.known_total());
    unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    if (single) threads = 1;
    std::mutex source_mutex;
    auto work = [&] {
        std::string path;
        std::size_t number = 0;
        for (;;) {
            {
                std::lock_guard lock(source_mutex);
                if (!source.next(&path, &number)) return;
            }
            writer.put(number, read_one(*reader, path, read_options));
        }
    };
    if (threads == 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
        for (auto& t : pool) t.join();
    }
    writer.finish();
    return writer.worst();
}
