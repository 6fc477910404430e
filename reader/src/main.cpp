// main.cpp - zelk-read: reads the numbers of each image file given, through
// libzelk.
//
// One file: a line of its numbers for each text line that holds some.
// Several files (or '-' with a list of paths, or --list): a tab-separated
// row a number.  --json: a JSON array of the files' pages, lines, numbers and
// glyphs; --hocr: an hOCR document.  The models are loaded once; a pool of
// threads reads the files, and the results are written in the order of the
// files, each as soon as every earlier one is out, with at most a window of
// them held, so memory stays flat however long the list is.  Every write is
// checked: an output that can't be written whole ends with its own status.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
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

// Turns the command line into one Options value, picks a source of paths or a single image, and
// passes each result to one Writer that owns standard output. Worker threads take a numbered path
// from PathSource under a lock, read it with the shared Reader outside that lock, and hand the
// FileResult to Writer::put, which restores the order by those numbers. The numbers must run from
// 0 without gaps, and each one handed out must reach put, or later results would wait for good.
// finish comes last, after the workers are joined, and gives the exit status.
const char kUsage[] =
    "Usage: zelk-read [options] FILE...\n"
    "       zelk-read [options] -            (an image, or a list of paths, on standard input)\n"
    "       zelk-read [options] --list FILE  (the paths of the images in FILE, one a line)\n"
    "\n"
    "Reads the numbers of scans, photos and documents (netpbm, PNG, JPEG, TIFF or BMP;\n"
    "grey or colour, a negative too).  With one file it prints, for each text line that\n"
    "holds numbers, the line's numbers as written (1,250.75  12/03/2024  -42), separated\n"
    "by one blank, lines top to bottom; words and other marks are never printed.  With\n"
    "several files, a tab-separated row a number: path, page, line, x, y, width, height,\n"
    "text, confidence, status (a file without numbers gets one row, status \"no numbers\";\n"
    "one that can't be read \"error: ...\").\n"
    "\n"
    "  --digits        each number by its digits alone (1,250.75 as 125075)\n"
    "  --line          the whole image is one line (no search for lines)\n"
    "  --field X,Y,W,H read only this rectangle, as one line (repeatable: a line\n"
    "                  each, in the order given)\n"
    "  --page N        only page N of a file of several pages (default: every page)\n"
    "  --min-confidence C\n"
    "                  a number of lower confidence (0..1) is \"uncertain\" (default 0.5)\n"
    "  --json          JSON: per file its pages, lines, numbers and glyphs with their\n"
    "                  boxes, answers, confidences and runner-ups\n"
    "  --hocr          hOCR: the pages, lines and numbers with boxes and confidences\n"
    "  --list FILE     the paths to read, one a line\n"
    "  -0              paths of '-' and --list end with a NUL byte, not a line end\n"
    "  --method M      templates (default), deficiencies, profiles or combined\n"
    "  --threshold T   otsu, sauvola or flattened (default): how grey becomes ink\n"
    "  --db FILE       profile database of the methods profiles and combined\n"
    "                  (default ./prof.db, else the one of the installation folder)\n"
    "  --threads N     files read at once (default: the number of processors)\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "'-' reads an image from standard input when its first bytes are those of an image\n"
    "file, and a list of paths otherwise.\n"
    "\n"
    "Exit status, the worst of the files:\n"
    "  0  every file gave numbers, all of them sure\n"
    "  4  some number is uncertain (below the minimum confidence)\n"
    "  1  some file gave no number\n"
    "  2  some file could not be read\n"
    "  3  a usage error, or the models could not be loaded\n"
    "  5  the output could not be written\n";

// Exit statuses, and their order from best to worst.
constexpr int kOk = 0, kNoNumbers = 1, kUnreadable = 2, kUsageStatus = 3, kUncertain = 4, kWriteFailed = 5;
// The status numbers don't rise with badness, so they can't be compared directly: 4 (uncertain) is
// milder than 1 (no number). The default takes kWriteFailed, the worst.
int severity(int status) {
    switch (status) {
        case kOk: return 0;
        case kUncertain: return 1;
        case kNoNumbers: return 2;
        case kUnreadable: return 3;
        case kUsageStatus: return 4;
        default: return 5;
    }
}
// Keeps a on a tie. worse(4, 1) and worse(1, 4) both give 1, so the order in which files finish
// doesn't change the result.
int worse(int a, int b) { return severity(b) > severity(a) ? b : a; }

constexpr std::size_t kWindow = 256;  // results held at most, waiting for earlier ones
constexpr std::size_t kMaxStdinImage = 512u << 20;  // as the loader's largest file

enum class Output { text, tsv, json, hocr };

// Filled by parse and constant afterwards. An empty db or list means the option wasn't given, and
// threads 0 leaves the count to the processors.
struct Options {
    zelk::Method method = zelk::Method::templates;
    zelk::ReadOptions read;
    bool json = false, hocr = false;
    bool from_stdin = false;
    bool nul_separated = false;
    std::string list;
    std::string db;
    unsigned threads = 0;
    std::vector<std::string> files;
};

// Ends the process at once, so callers need no return after it. It is called only while the
// arguments are parsed, before a model is loaded or a thread started.
[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "zelk-read: %s\n(see zelk-read --help)\n", message.c_str());
    std::exit(kUsageStatus);
}

// Parses a whole decimal number within [low, high], or ends with a usage error. The cast to int at
// the end loses nothing only because the callers' limits fit an int; keep that so for new options.
int whole_number(const std::string& option, const std::string& t, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(t.c_str(), &end, 10);
    // The tests refuse, in turn, text without a number (an empty value too), trailing characters
    // as in "12x", a value beyond long, and one out of range.
    if (end == t.c_str() || *end != '\0' || errno != 0 || n < low || n > high)
        usage_error(option + " takes " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(n);
}

zelk::Field field_of(const std::string& t) {
    zelk::Field f;
    char tail = 0;
    // The extra %c catches trailing text: "1,2,30,40" converts 4 items and passes, while
    // "1,2,30,40x" converts 5 and is refused, as is a list that is too short.
    if (std::sscanf(t.c_str(), "%d,%d,%d,%d%c", &f.x, &f.y, &f.width, &f.height, &tail) != 4 || f.x < 0 ||
        f.y < 0 || f.width < 1 || f.height < 1)
        usage_error("--field takes X,Y,W,H: a corner of whole numbers 0 or more and a width and height of 1 or more");
    return f;
}

Options parse(int argc, char** argv) {
    Options o;
    bool options_end = false, one_line = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and moves i past it, so the loop won't read it as an
        // option. The value may itself begin with '-'. Call it once per option, since each call
        // uses up an argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(a + " needs a value");
            return argv[++i];
        };
        // The empty test must come before a[0] is looked at. After "--" everything is a path, so
        // there "-" names a file and not standard input.
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            if (a == "-" && !options_end) o.from_stdin = true;
            else o.files.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--help" || a == "-h") {
            // The text is flushed here because a full disk or closed output may show only when the
            // buffer is written; exit alone would not report it in the status.
            if (std::fputs(kUsage, stdout) == EOF || std::fflush(stdout) != 0) std::exit(kWriteFailed);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("zelk-read %s\n", ZELK_VERSION);
            if (std::fflush(stdout) != 0) std::exit(kWriteFailed);
            std::exit(0);
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--hocr") {
            o.hocr = true;
        } else if (a == "--digits") {
            o.read.digits_only = true;
        } else if (a == "--line") {
            one_line = true;
        } else if (a == "--field") {
            o.read.fields.push_back(field_of(value()));
        } else if (a == "--page") {
            o.read.page = whole_number(a, value(), 1, 1 << 20);
        } else if (a == "--min-confidence") {
            const std::string t = value();
            char* end = nullptr;
            const double c = std::strtod(t.c_str(), &end);
            // Written as a negated range so that "nan", which strtod accepts, is refused: every
            // comparison with NaN is false.
            if (end == t.c_str() || *end != '\0' || !(c >= 0 && c <= 1)) usage_error("--min-confidence takes 0 to 1");
            o.read.min_confidence = static_cast<float>(c);
        } else if (a == "--list") {
            o.list = value();
        } else if (a == "-0") {
            o.nul_separated = true;
        } else if (a == "--method") {
            const std::string m = value();
            if (m == "templates") o.method = zelk::Method::templates;
            else if (m == "deficiencies") o.method = zelk::Method::deficiencies;
            else if (m == "profiles") o.method = zelk::Method::profiles;
            else if (m == "combined") o.method = zelk::Method::combined;
            else usage_error("unknown method '" + m + "'");
        } else if (a == "--threshold") {
            const std::string t = value();
            if (t == "otsu") o.read.threshold = zelk::Threshold::otsu;
            else if (t == "sauvola") o.read.threshold = zelk::Threshold::sauvola;
            else if (t == "flattened") o.read.threshold = zelk::Threshold::flattened;
            else usage_error("unknown threshold '" + t + "'");
        } else if (a == "--db") {
            o.db = value();
        } else if (a == "--threads") {
            o.threads = static_cast<unsigned>(whole_number(a, value(), 1, 256));
        } else {
            usage_error("unknown option '" + a + "'");
        }
    }
    // Counts the kinds of source, not the files: three paths on the command line count as 1, and
    // the same paths together with '-' count as 2 and are refused.
    const int sources = (o.files.empty() ? 0 : 1) + (o.from_stdin ? 1 : 0) + (o.list.empty() ? 0 : 1);
    if (sources == 0) usage_error("no file given");
    if (sources > 1) usage_error("files, '-' and --list don't go together: give one of them");
    if (o.json && o.hocr) usage_error("--json and --hocr don't go together");
    if (one_line && !o.read.fields.empty()) usage_error("--line and --field don't go together");
    // The layout is set after the loop so that the order of the options doesn't matter, and so
    // that --line with --field is refused before either one sets it.
    if (one_line) o.read.layout = zelk::Layout::line;
    if (!o.read.fields.empty()) o.read.layout = zelk::Layout::fields;
    return o;
}

// ---- reading one file --------------------------------------------------------

struct FileResult {
    std::string path;
    int status = kOk;
    // read_one sets either result or error. Writer::write looks at error first and uses result
    // only when there is none.
    std::optional<zelk::Result> result;
    std::optional<zelk::Error> error;
};

// One uncertain number is enough for kUncertain, however many sure ones stand beside it.
int status_of(const zelk::Result& r) {
    const std::vector<const zelk::Number*> numbers = r.numbers();
    if (numbers.empty()) return kNoNumbers;
    for (const zelk::Number* n : numbers)
        if (n->uncertain) return kUncertain;
    return kOk;
}

// Reads a file, or the image bytes given instead of one.
FileResult read_one(const zelk::Reader& reader, const std::string& path, const zelk::ReadOptions& options,
                    const std::string* bytes = nullptr) {
    FileResult r;
    r.path = path;
    // A zelk::Error becomes part of the file's result instead of leaving the function, so one
    // unreadable file doesn't stop the others and its number still reaches the Writer.
    try {
        r.result = bytes ? reader.read_bytes(bytes->data(), bytes->size(), options) : reader.read_file(path, options);
        // Bytes carry no path of their own, so the name given by the caller ("-" for standard
        // input) is put into the result for the outputs that show it.
        if (bytes) r.result->path = path;
        r.status = status_of(*r.result);
    } catch (const zelk::Error& e) {
        r.error = e;
        r.status = kUnreadable;
    }
    return r;
}

// ---- standard input ----------------------------------------------------------------

// Whether the bytes begin as an image file of some format (the loader tells
// which, and refuses what it doesn't read).
bool image_signature(const std::string& b) {
    // The length is passed explicitly because two of the TIFF signatures hold a NUL byte, where a
    // plain C string would end. Input shorter than the signature doesn't match.
    auto starts = [&](const char* sig, std::size_t n) { return b.size() >= n && b.compare(0, n, sig, n) == 0; };
    if (starts("\x89PNG", 4) || starts("\xff\xd8\xff", 3) || starts("II*\0", 4) || starts("MM\0*", 4) ||
        starts("BM", 2) || starts("GIF8", 4))
        return true;
    // A netpbm file needs white space after its two-character magic number. Asking for it keeps a
    // list that begins with a path such as "P1.png" or "P5/a.png" from being taken for an image.
    return b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && std::isspace(static_cast<unsigned char>(b[2]));
}

// The first bytes of standard input, read ahead to tell an image from a list.
std::string peek_stdin(std::size_t n) {
    std::string head(n, '\0');
    // Input shorter than n bytes is no error here: the string shrinks to what came, and empty
    // input gives an empty string, which is then handled as a list without paths.
    const std::size_t got = std::fread(head.data(), 1, n, stdin);
    head.resize(got);
    return head;
}

// All of standard input after its first bytes; false when it is larger than
// any image the loader reads, or can't be read.
bool rest_of_stdin(std::string* bytes, std::string* error) {
    char buf[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buf, 1, sizeof buf, stdin);
        bytes->append(buf, got);
        // The size includes the bytes read ahead, since the rest is appended to them. Exactly 512
        // MiB still passes. Testing after each block keeps an endless stream from filling memory.
        if (bytes->size() > kMaxStdinImage) {
            *error = "image too large (more than 512 MiB on standard input)";
            return false;
        }
        // fread returns less than asked only at the end or on an error; ferror below tells the two
        // apart.
        if (got < sizeof buf) break;
    }
    if (std::ferror(stdin)) {
        *error = std::string("can't read standard input: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// ---- the pool ----------------------------------------------------------------------

// Hands out the paths, one at a time: from the command line, or a line (or
// NUL-ended field) at a time from a stream, after the bytes read ahead.
class PathSource {
public:
    // Keeps a reference to the options, so they must outlive it, and doesn't close the stream. A
    // null stream means the paths come from the command line. It has no lock of its own: callers
    // on several threads must take turns.
    PathSource(const Options& o, std::FILE* stream, std::string ahead)
        : options_(o), stream_(stream), ahead_(std::move(ahead)) {}
    // The next path and its number; false at the end.
    bool next(std::string* path, std::size_t* number) {
        if (stream_ != nullptr) {
            const char end = options_.nul_separated ? '\0' : '\n';
            std::string item;
            for (;;) {
                if (!read_item(end, &item)) return false;
                // Lets lists with CR LF line ends work. Paths ended by NUL are left alone, since a
                // carriage return may be part of such a name.
                if (!options_.nul_separated && !item.empty() && item.back() == '\r') item.pop_back();
                // Blank lines are skipped before a number is given out, so they leave no gap: "a",
                // "", "b" become numbers 0 and 1.
                if (!item.empty()) break;
            }
            *path = item;
        } else {
            if (at_ >= options_.files.size()) return false;
            *path = options_.files[at_];
        }
        ++at_;
        *number = at_ - 1;
        return true;
    }
    // 0 stands for unknown, as a stream can't be counted ahead; the progress line then shows no
    // total.
    std::size_t known_total() const { return stream_ != nullptr ? 0 : options_.files.size(); }

private:
    // Returns false only when the input ends before any byte of an item. "a\nb" therefore gives
    // "a", then "b" although no line end follows it, then false.
    bool read_item(char end, std::string* item) {
        item->clear();
        bool any = false;
        for (;;) {
            int c;
            // The cast to unsigned char keeps a byte 0xFF in a path from turning into -1 and being
            // taken for EOF.
            if (pos_ < ahead_.size()) c = static_cast<unsigned char>(ahead_[pos_++]);
            else c = std::getc(stream_);
            if (c == EOF) return any;
            any = true;
            if (static_cast<char>(c) == end) return true;
            item->push_back(static_cast<char>(c));
        }
    }

    const Options& options_;
    std::FILE* stream_;
    std::string ahead_;
    std::size_t pos_ = 0;
    std::size_t at_ = 0;
};

// Puts results that arrive in any order back into the order of their numbers. put may be called
// from many threads and writes under the mutex, so outputs don't mix. finish takes no lock and
// must run once no put is active.
class Writer {
public:
    Writer(Output output, bool progress, std::size_t total) : output_(output), progress_(progress), total_(total) {}

    // Stores a result; writes it and every later one that is ready when it is next.
    void put(std::size_t number, FileResult r) {
        std::unique_lock lock(mutex_);
        // Holds back threads that are too far ahead: with next_ at 10, number 265 goes in and 266
        // waits until 10 is written. The thread that brings next_ itself never waits, so the queue
        // can't block itself. A waiting thread holds its own result besides those in ready_.
        space_.wait(lock, [&] { return number < next_ + kWindow; });
        ready_.emplace(number, std::move(r));
        // Writes the unbroken run that begins at next_. With 3, 4 and 6 stored, the arrival of 2
        // writes 2, 3 and 4 and stops at the missing 5. A result that isn't next is only stored.
        for (auto it = ready_.find(next_); it != ready_.end(); it = ready_.find(next_)) {
            write(it->second);
            ready_.erase(it);
            // Raised only after write, which takes next_ as the number of the result in hand. It
            // moves on even when output has failed, so that waiting threads are released.
            ++next_;
        }
        // Wakes all the waiting threads, since each waits for a different number and a single
        // wake-up might go to one that still has to wait.
        space_.notify_all();
    }
    // True once a write has failed: reading more files is of no use.
    bool failed() const { return failed_.load(); }
    // Ends the output; the status of the whole, a failed output the worst.
    int finish() {
        // With no results the opening bracket was never written, so the whole empty array is
        // written here; otherwise only the closing one.
        if (output_ == Output::json) emit(next_ == 0 ? "[]\n" : "\n]\n");
        if (output_ == Output::hocr) {
            if (next_ == 0) emit(zelk::hocr_head());
            emit(zelk::hocr_foot());
        }
        // Returns to the start of the line and erases the progress count, so that later messages
        // or the shell prompt start on an empty line.
        if (progress_ && next_ > 0) std::fputs("\r\033[K", stderr);
        // Short output may still sit in the stdio buffer, so its write can first fail here. This
        // has to come before the status is chosen.
        if (!failed_ && std::fflush(stdout) != 0) fail(errno);
        if (!failed_ && std::ferror(stdout)) fail(0);
        if (failed_) {
            std::fprintf(stderr, "zelk-read: can't write the output: %s\n",
                         write_errno_ != 0 ? std::strerror(write_errno_) : "write error");
            return kWriteFailed;
        }
        return worst_;
    }

private:
    void emit(const std::string& s) {
        // After the first failure nothing more is written, so the output isn't continued past a
        // hole. The other files' results still pass through and are dropped.
        if (failed_) return;
        if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) fail(errno);
    }
    // The first failure and its reason, taken before anything else sets errno.
    void fail(int error) {
        if (failed_) return;
        write_errno_ = error;
        failed_ = true;
    }

    // Called with the mutex held. A file that couldn't be read still counts towards the status and
    // takes its place in the order.
    void write(const FileResult& r) {
        worst_ = worse(worst_, r.status);
        const std::string shown = zelk::escape_field(r.path);
        switch (output_) {
            case Output::json:
                // The separator goes before each element, since it isn't known yet whether another
                // follows: the first gets the bracket, later ones a comma.
                emit(next_ == 0 ? "[\n" : ",\n");
                emit(r.error ? zelk::error_json(r.path, *r.error) : r.result->to_json());
                break;
            case Output::hocr:
                if (next_ == 0) emit(zelk::hocr_head());
                if (r.error) {
                    // The hOCR document gets no entry for an unreadable file; its message goes to
                    // standard error, escaped so that a strange path stays on one line. JSON and
                    // TSV carry the error in the output itself.
                    std::fprintf(stderr, "zelk-read: %s: %s\n", shown.c_str(), zelk::escape_field(r.error->what()).c_str());
                } else {
                    emit(r.result->to_hocr_pages(page_id_ + 1));
                    // Page ids run on through all the files of the document: after a first file of
                    // 3 pages, the next one starts at 4.
                    page_id_ += static_cast<int>(r.result->pages.size());
                }
                break;
            case Output::text:
                if (r.error) std::fprintf(stderr, "zelk-read: %s: %s\n", shown.c_str(), zelk::escape_field(r.error->what()).c_str());
                else emit(r.result->text + "\n");
                break;
            case Output::tsv:
                emit(r.error ? zelk::error_tsv(r.path, *r.error) : r.result->to_tsv());
                break;
        }
        // next_ is not raised yet, so 63 means that 64 files are done. The line is refreshed once
        // every 64 files.
        if (progress_ && (next_ % 64 == 63)) {
            if (total_ > 0) std::fprintf(stderr, "\r%zu/%zu files", next_ + 1, total_);
            else std::fprintf(stderr, "\r%zu files", next_ + 1);
        }
    }

    std::mutex mutex_;
    std::condition_variable space_;
    // Results by number that came before their turn. The wait in put keeps the keys from next_ to
    // next_ + kWindow - 1, so there are at most 256.
    std::map<std::size_t, FileResult> ready_;
    std::size_t next_ = 0;
    int worst_ = kOk;
    int page_id_ = 0;
    // Atomic because the workers ask failed() without taking the mutex.
    std::atomic<bool> failed_{false};
    int write_errno_ = 0;
    const Output output_;
    const bool progress_;
    const std::size_t total_;
};

// parse has already refused --json with --hocr, so the order of the two tests decides nothing.
Output output_of(const Options& o, bool single) {
    if (o.json) return Output::json;
    if (o.hocr) return Output::hocr;
    return single ? Output::text : Output::tsv;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // The paths, or an image, on standard input; or the paths of a list file.
    std::FILE* list = nullptr;
    std::string ahead;
    std::optional<std::string> stdin_image;
    if (options.from_stdin) {
        // Eight bytes are enough for every signature tested, the longest being 4. If they turn out
        // to be text, they go to PathSource as the beginning of the first path and aren't lost.
        ahead = peek_stdin(8);
        if (image_signature(ahead)) {
            std::string error;
            if (!rest_of_stdin(&ahead, &error)) {
                std::fprintf(stderr, "zelk-read: -: %s\n", error.c_str());
                return kUnreadable;
            }
            stdin_image = std::move(ahead);
            ahead.clear();
        } else {
            list = stdin;
        }
    } else if (!options.list.empty()) {
        list = std::fopen(options.list.c_str(), "rb");
        if (list == nullptr) {
            std::fprintf(stderr, "zelk-read: can't open the list '%s': %s\n", zelk::escape_field(options.list).c_str(),
                         std::strerror(errno));
            return kUsageStatus;
        }
    }
    // The models of the installation folder, beside the program.
    zelk::ReaderConfig config;
    config.method = options.method;
    config.models = program_folder();
    config.db = options.db.empty() ? default_database_path() : options.db;
    // Optional so that the Reader can be built inside the try block and still live until the end
    // of main, where the threads use it by reference.
    std::optional<zelk::Reader> reader;
    try {
        reader.emplace(config);
    } catch (const zelk::Error& e) {
        std::fprintf(stderr, "zelk-read: %s\n", e.what());
        return kUsageStatus;
    }
    // A list never counts as single, even with one path in it, so its output is rows with the
    // path. This way the format doesn't depend on how long the list is.
    const bool single = stdin_image || (list == nullptr && options.files.size() == 1);
    PathSource source(options, list, std::move(ahead));
    // Shown only when standard error is a terminal and standard output is not; on one shared
    // terminal the count would be mixed into the results.
    const bool progress = !single && ::isatty(STDERR_FILENO) && !::isatty(STDOUT_FILENO);
    Writer writer(output_of(options, single), progress, source.known_total());
    if (stdin_image) {
        writer.put(0, read_one(*reader, "-", options.read, &*stdin_image));
        return writer.finish();
    }
    // hardware_concurrency may return 0 when the number isn't known, hence the least of 1.
    unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    if (single) threads = 1;
    std::mutex source_mutex;
    auto work = [&] {
        std::string path;
        std::size_t number = 0;
        for (;;) {
            {
                std::lock_guard lock(source_mutex);
                // One lock covers taking the path and its number, as PathSource isn't made for
                // several threads at once. It is released before the slow reading, so files are
                // read in parallel. After a failed write no new path is taken, but those already
                // taken still go to put.
                if (writer.failed() || !source.next(&path, &number)) return;
            }
            writer.put(number, read_one(*reader, path, options.read));
        }
    };
    if (threads == 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
        // All workers must be done before the list is closed, which they read from, and before
        // finish uses the Writer without a lock.
        for (auto& t : pool) t.join();
    }
    if (list != nullptr && list != stdin) std::fclose(list);
    return writer.finish();
}
