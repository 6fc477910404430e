// main.cpp - zelk-read: reads the number in each image file given.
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
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appfolder.h"
#include "json.h"
#include "recognizers.h"
#include "scan.h"

using zelk_tools::json_string;

namespace {

// Parses the command line, loads the models, then lets workers take paths, read the images and
// hand over the results. The workers share one PathSource, one Writer and the models. A number
// goes out with each path and comes back with its result, and the Writer prints strictly by that
// number, whichever worker finishes first. So the numbers must have no gaps and each must be put
// exactly once, or the output stalls. The exit status is the worst file status, or 3 when the
// arguments or models are refused before any file is read.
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
    ReadMethod method = ReadMethod::templates;
    ThresholdMethod threshold = ThresholdMethod::flattened;
    bool json = false;
    bool from_stdin = false;
    std::string db;
    // 0 means that no --threads was given, and main then takes the processor count. parse accepts
    // 1 to 256 only, so a user can't enter 0.
    unsigned threads = 0;
    std::vector<std::string> files;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "zelk-read: %s\n(see zelk-read --help)\n", message.c_str());
    std::exit(kUsageStatus);
}

// Walks the arguments once from left to right: a repeated option keeps its last value, and options
// and files may be mixed. The checks on the set of files wait until the walk is over.
Options parse(int argc, char** argv) {
    Options o;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the value, so the loop doesn't meet it again. The value is taken as it
        // stands: '--method --json' asks for a method called '--json' and is refused.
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
            if (!read_method_named(m, &o.method)) usage_error("unknown method '" + m + "'");
        } else if (a == "--threshold") {
            const std::string t = value();
            if (t == "otsu") o.threshold = ThresholdMethod::otsu;
            else if (t == "sauvola") o.threshold = ThresholdMethod::sauvola;
            else if (t == "flattened") o.threshold = ThresholdMethod::flattened;
            else usage_error("unknown threshold '" + t + "'");
        } else if (a == "--db") {
            o.db = value();
        } else if (a == "--threads") {
            const std::string t = value();
            char* end = nullptr;
            const long n = std::strtol(t.c_str(), &end, 10);
            // end still at the start means no number at all, a character left at end means
            // something like '4x'. A number too big for long comes back as the largest long and
            // fails the upper limit.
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
    // The numbers rise with severity, because the Writer takes their maximum as the exit status.
    int status = 0;     // 0 digits read, 1 none, 2 unreadable
    std::string error;  // when unreadable
    std::string note;   // said on standard error, e.g. pages left unread
    bool negative = false;
    std::vector<ReadDigit> digits;
    std::string text() const {
        std::string t;
        // A glyph without an answer becomes '?', so the text keeps one character per entry of
        // digits: 3, -1, 7 gives '3?7'.
        for (const ReadDigit& d : digits) t += d.guess.digit >= 0 ? static_cast<char>('0' + d.guess.digit) : '?';
        return t;
    }
};

// Runs the whole chain for one file: grey scan, ink, glyphs, then read_line, which calls back into
// the chosen method for a glyph. A failure is returned as status 2 with its reason, so one bad
// file doesn't stop the rest.
FileResult read_file(const std::string& path, const Models& models, ThresholdMethod threshold) {
    FileResult r;
    r.path = path;
    ScanFile file = load_scan(path.c_str());
    if (file.status != ScanStatus::ok) {
        r.status = 2;
        r.error = file.error;
        return r;
    }
    if (file.pages > 1)
        r.note = std::string(file.format) + " file of " + std::to_string(file.pages) + " pages: only the first is read";
    Binarization b;
    ImagePtr ink = binarize_scan(file.grey.get(), threshold, &b);
    if (!ink) {
        r.status = 2;
        r.error = "no storage for the image";
        return r;
    }
    r.negative = b.negative;
    const GlyphMap map = find_glyphs(ink.get());
    r.digits = read_line(map, [&](Image* glyph) { return recognize_glyph(models, glyph); });
    r.status = r.digits.empty() ? 1 : 0;
    return r;
}

// ---- output --------------------------------------------------------------------

std::string fixed(float v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

const char* status_word(const FileResult& r) { return r.status == 0 ? "ok" : r.status == 1 ? "no digits" : "error"; }

// Gives four fields in every case. An unreadable file has no digits, so its text and confidence
// stay empty and three tabs in a row stand before the status.
std::string tsv_line(const FileResult& r) {
    std::string conf;
    for (const ReadDigit& d : r.digits) conf += (conf.empty() ? "" : ",") + fixed(d.guess.confidence);
    std::string status = status_word(r);
    if (r.status == 2) status += ": " + r.error;
    // A tab or line end in a path would break the line into fields.
    std::string path = r.path;
    std::replace_if(
        path.begin(), path.end(), [](char c) { return c == '\t' || c == '\n'; }, ' ');
    return path + "\t" + r.text() + "\t" + conf + "\t" + status + "\n";
}

std::string json_object(const FileResult& r) {
    std::string o = "{\"path\": " + json_string(r.path) + ", \"status\": \"" + status_word(r) + "\"";
    // An unreadable file gets no text, negative or digits keys, so a consumer has to look at the
    // status first.
    if (r.status == 2) return o + ", \"error\": " + json_string(r.error) + "}";
    o += ", \"text\": " + json_string(r.text()) + ", \"negative\": " + (r.negative ? "true" : "false") +
         ", \"digits\": [";
    for (std::size_t i = 0; i < r.digits.size(); ++i) {
        const ReadDigit& d = r.digits[i];
        o += i ? ", " : "";
        o += "{\"digit\": " + std::to_string(d.guess.digit) + ", \"confidence\": " + fixed(d.guess.confidence) +
             ", \"box\": {\"left\": " + std::to_string(d.box.left) + ", \"top\": " + std::to_string(d.box.top) +
             ", \"width\": " + std::to_string(d.box.width()) + ", \"height\": " + std::to_string(d.box.height()) +
             "}, \"runner_up\": ";
        if (d.guess.runner_up >= 0)
            o += "{\"digit\": " + std::to_string(d.guess.runner_up) + ", \"score\": " + fixed(d.guess.runner_up_score) +
                 "}";
        else o += "null";
        o += "}";
    }
    return o + "]}";
}

// ---- the pool ----------------------------------------------------------------------

// Hands out the paths, one at a time, from the command line or standard input.
class PathSource {
public:
    // Keeps a reference, so the Options must outlive the source. next takes no lock of its own;
    // the workers call it under source_mutex.
    explicit PathSource(const Options& o) : options_(o) {}
    // The next path and its number; false at the end.
    bool next(std::string* path, std::size_t* number) {
        if (options_.from_stdin) {
            std::string line;
            for (;;) {
                if (!std::getline(std::cin, line)) return false;
                // A list with CR LF line ends leaves the '\r' on the line, where it would count as
                // part of the file name. A line of '\r' alone becomes empty here and is skipped.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) break;
            }
            *path = line;
        } else {
            if (at_ >= options_.files.size()) return false;
            *path = options_.files[at_];
        }
        // Counted only when a path is handed out, so blank lines use up no number. The Writer
        // waits for each number in turn and would wait forever for a skipped one.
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
        // The worker that holds number next_ passes at once, so the window can't lock up. With
        // next_ at 0, numbers 0 to 255 are stored and 256 waits until 0 is written.
        space_.wait(lock, [&] { return number < next_ + kWindow; });
        ready_.emplace(number, std::move(r));
        // When 1 and 2 are stored and 0 arrives, all three go out here, and the loop stops at the
        // first number still missing. Writing under the lock keeps the lines of two files apart.
        for (auto it = ready_.find(next_); it != ready_.end(); it = ready_.find(next_)) {
            write(it->second);
            ready_.erase(it);
            ++next_;
        }
        // The waiting workers hold different numbers. Waking just one could pick one that is still
        // outside the window while another could go on.
        space_.notify_all();
    }
    int worst() const { return worst_; }
    void finish() {
        // next_ at 0 means that write never ran and opened no bracket, as with an empty list on
        // standard input.
        if (json_) std::fputs(next_ == 0 ? "[]\n" : "\n]\n", stdout);
        if (progress_ && next_ > 0) std::fputs("\r\033[K", stderr);
        std::fflush(stdout);
    }

private:
    void write(const FileResult& r) {
        worst_ = std::max(worst_, r.status);
        if (!r.note.empty()) std::fprintf(stderr, "zelk-read: %s: %s\n", r.path.c_str(), r.note.c_str());
        if (json_) {
            // put raises next_ only after this call, so 0 marks the first object, and each later
            // one brings the comma before it.
            std::fputs(next_ == 0 ? "[\n" : ",\n", stdout);
            std::fputs(json_object(r).c_str(), stdout);
        } else if (single_) {
            if (r.status == 2) std::fprintf(stderr, "zelk-read: %s: %s\n", r.path.c_str(), r.error.c_str());
            else std::printf("%s\n", r.text().c_str());
        } else {
            std::fputs(tsv_line(r).c_str(), stdout);
        }
        // next_ is still the index of this file: 63 is the 64th file, and the counter shows 64,
        // 128 and so on.
        if (progress_ && (next_ % 64 == 63)) {
            if (total_ > 0) std::fprintf(stderr, "\r%zu/%zu files", next_ + 1, total_);
            else std::fprintf(stderr, "\r%zu files", next_ + 1);
        }
    }

    // Guards ready_, next_ and worst_ while the workers run. worst and finish take no lock, so
    // they belong after the join.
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
    const std::string folder = program_folder();
    const std::string db = options.db.empty() ? default_database_path() : options.db;
    Models models;
    std::string error;
    if (!load_models(options.method, folder, db, &models, &error)) {
        std::fprintf(stderr, "zelk-read: %s\n", error.c_str());
        return kUsageStatus;
    }
    const bool single = !options.from_stdin && options.files.size() == 1;
    PathSource source(options);
    // The counter shows only when standard error is a terminal and the results go elsewhere; on
    // one screen the two would overwrite each other.
    const bool progress = !single && ::isatty(STDERR_FILENO) && !::isatty(STDOUT_FILENO);
    Writer writer(options.json, single, progress, source.known_total());
    // hardware_concurrency may return 0 when it can't tell, which becomes one thread.
    unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    if (single) threads = 1;
    std::mutex source_mutex;
    auto work = [&] {
        std::string path;
        std::size_t number = 0;
        for (;;) {
            {
                // The lock ends with this block, before the image is read; held longer, it would
                // make the files wait for one another.
                std::lock_guard lock(source_mutex);
                if (!source.next(&path, &number)) return;
            }
            // read_file is finished before put takes the Writer's lock, so recognition runs in
            // parallel and only the output is serial.
            writer.put(number, read_file(path, models, options.threshold));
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
