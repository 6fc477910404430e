// programs_test.cpp - zorivoriruziz and zirazuvedovu seen from outside: the
// report and result line on real digits, the statuses, the files they can't
// read (answered exactly as zelk answers them), a missing model, and
// salida.txt under overlapping runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dataset.h"
#include "test_support.h"

using testing_support::read_file;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

namespace fs = std::filesystem;

namespace {

const std::string kZelk = ZELK_BIN;
const std::string kDeficiency = DEFICIENCY_BIN;
const std::string kTemplates = TEMPLATES_BIN;
const fs::path kSource = ZELK_SOURCE;
const fs::path kMnist = kSource / ".." / "shared" / "digits" / "mnist-train";

// A folder laid out as the installation folder: the program and its model.
struct Installed {
    TempDir dir;
    std::string program;
    Installed(const std::string& binary, const char* model) {
        program = (dir.path() / fs::path(binary).filename()).string();
        fs::copy_file(binary, program);
        if (model != nullptr) fs::copy_file(kSource / "data" / model, dir.path() / model);
    }
};

std::string result_line(int digit, int method) {
    return "THE NUMBER WAS " + std::to_string(digit) + "  (method " + std::to_string(method) + ") \n\n\n";
}

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The first validation file of every digit, split as the trainer splits.
std::vector<std::pair<int, std::string>> first_validation_files() {
    std::vector<zelk_tools::Sample> samples;
    std::string error;
    if (!zelk_tools::read_labelled(kMnist.string(), samples, error)) ADD_FAILURE() << error;
    zelk_tools::mark_validation(samples);
    std::vector<std::pair<int, std::string>> out;
    for (int d = 0; d < 10; ++d)
        for (const zelk_tools::Sample& s : samples)
            if (s.digit == d && s.index == 4) out.push_back({d, s.path});
    return out;
}

}  // namespace

TEST(MethodPrograms, ReportAndResultLineOnRealDigits) {
    Installed templates(kTemplates, "templates.dat");
    struct Program {
        std::string path;
        int method;
        std::vector<std::string> report;  // lines the report holds
    };
    const Program programs[] = {
        {kDeficiency, 2, {"Glyph ", "convex hull", "Lakes: ", "Bays: ", "Nearest training glyphs:", "Found a '"}},
        {templates.program, 3, {"Nearest templates:\n  1. digit ", "distance", "Votes:", "Found a '"}},
    };
    TempDir cwd;
    for (const Program& p : programs) {
        SCOPED_TRACE(p.path);
        const RunResult seven = run(p.path, {(kSource / "samples" / "seven.pbm").string()}, cwd.path());
        EXPECT_EQ(seven.status, 7);
        EXPECT_TRUE(ends_with(seven.out, "Found a '7'\n" + result_line(7, p.method))) << seven.out;
        for (const std::string& piece : p.report) EXPECT_NE(seven.out.find(piece), std::string::npos) << piece;
        EXPECT_NE(seven.err.find("PBM file class"), std::string::npos);  // the reader's header report

        if (!fs::is_directory(kMnist)) continue;
        int right = 0;
        for (const auto& [digit, file] : first_validation_files()) {
            const RunResult r = run(p.path, {file}, cwd.path());
            ASSERT_GE(r.status, 0);
            ASSERT_LE(r.status, 9) << file << "\n" << r.out;
            // The status is the digit of the result line.
            EXPECT_TRUE(ends_with(r.out, result_line(r.status, p.method))) << r.out;
            right += r.status == digit;
        }
        EXPECT_GE(right, 8) << right << " of 10 first validation digits";
    }
}

TEST(MethodPrograms, UsageAndAnImageWithoutInk) {
    Installed templates(kTemplates, "templates.dat");
    TempDir cwd;
    const std::string blank = cwd.write("blank.pbm", "P1\n3 2\n0 0 0\n0 0 0\n").string();
    const std::pair<std::string, int> programs[] = {{kDeficiency, 2}, {templates.program, 3}};
    for (const auto& [program, method] : programs) {
        SCOPED_TRACE(program);
        const RunResult usage = run(program, {}, cwd.path());
        EXPECT_EQ(usage.status, 1);
        EXPECT_EQ(usage.out.rfind("Usage: " + fs::path(program).filename().string() + " <image> \n", 0), 0u)
            << usage.out;
        // The usage text is no result: salida.txt is made only by a run on an image.
        EXPECT_FALSE(fs::exists(templates.dir.path() / "salida.txt"));
        const RunResult r = run(program, {blank}, cwd.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "The image holds no ink: no digit to recognize.\n" + result_line(-1, method));
    }
    EXPECT_EQ(read_file(templates.dir.path() / "salida.txt"),
              blank + "\nThe image holds no ink: no digit to recognize.\n" + result_line(-1, 3));
}

TEST(MethodPrograms, FilesThatCantBeReadAreAnsweredAsZelkAnswers) {
    Installed templates(kTemplates, "templates.dat");
    TempDir cwd;
    const std::pair<const char*, std::string> files[] = {
        {"not an image.pbm", "hello\n"},
        {"empty.pbm", ""},
    };
    // Colour maps, which zelk refuses, are read by the loader of scans
    // (reader/tests/reader_test.cpp).
    // A folder too: zelk opens it and finds no header.
    std::vector<std::string> paths = {(cwd.path() / "missing.pbm").string(), cwd.path().string()};
    for (const auto& [name, bytes] : files) paths.push_back(cwd.write(name, bytes).string());
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const RunResult zelk = run(kZelk, {path}, cwd.path());
        ASSERT_EQ(zelk.status, 2);
        for (const std::string& program : {kDeficiency, templates.program}) {
            const RunResult r = run(program, {path}, cwd.path());
            EXPECT_EQ(r.status, zelk.status) << program;
            EXPECT_EQ(r.out, zelk.out) << program;
            EXPECT_EQ(r.err, zelk.err) << program;
        }
        // The results file tells the front end the same, after the image's path.
        EXPECT_EQ(read_file(templates.dir.path() / "salida.txt"), path + "\n" + zelk.out);
    }
}

TEST(MethodPrograms, AMissingModelEndsWithStatusTwo) {
    Installed deficiency(kDeficiency, nullptr), templates(kTemplates, nullptr);
    TempDir cwd;
    const std::string seven = (kSource / "samples" / "seven.pbm").string();
    for (const Installed* p : {&deficiency, &templates}) {
        const RunResult r = run(p->program, {seven}, cwd.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out.rfind("ERROR: can't read the ", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("THE NUMBER WAS"), std::string::npos);
    }
    // A model of the other method is refused as well.
    fs::copy_file(kSource / "data" / "deficiency.dat", templates.dir.path() / "templates.dat");
    const RunResult r = run(templates.program, {seven}, cwd.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("is not a template model"), std::string::npos) << r.out;
}

TEST(Zirazuvedovu, ResultsFileIsCompleteAfterOverlappingRuns) {
    Installed templates(kTemplates, "templates.dat");
    TempDir cwd;
    const std::string files[2] = {(kSource / "samples" / "seven.pbm").string(),
                                  (kSource / "samples" / "three.pbm").string()};
    // What each run alone writes.
    std::string alone[2];
    for (int i = 0; i < 2; ++i) {
        const RunResult r = run(templates.program, {files[i]}, cwd.path());
        ASSERT_EQ(r.status, i == 0 ? 7 : 3);
        alone[i] = files[i] + "\n" + r.out;
        EXPECT_EQ(read_file(templates.dir.path() / "salida.txt"), alone[i]);
    }
    ASSERT_NE(alone[0], alone[1]);
    const fs::path results = templates.dir.path() / "salida.txt";
    std::atomic<bool> running{true};
    std::set<std::string> seen;
    // A reader that keeps reading the results file, as the front end may at any moment.
    std::thread reader([&] {
        while (running) {
            const std::string s = read_file(results);
            seen.insert(s);
        }
    });
    for (int round = 0; round < 20; ++round) {
        RunResult r[2];
        std::thread a([&] { r[0] = run(templates.program, {files[0]}, cwd.path()); });
        std::thread b([&] { r[1] = run(templates.program, {files[1]}, cwd.path()); });
        a.join();
        b.join();
        EXPECT_EQ(files[0] + "\n" + r[0].out, alone[0]);
        EXPECT_EQ(files[1] + "\n" + r[1].out, alone[1]);
        const std::string last = read_file(results);
        EXPECT_TRUE(last == alone[0] || last == alone[1]) << last;
    }
    running = false;
    reader.join();
    for (const std::string& s : seen) EXPECT_TRUE(s == alone[0] || s == alone[1]) << "read: [" << s << "]";
    // No temporary file is left behind.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(templates.dir.path())) {
        ++entries;
        EXPECT_TRUE(e.path().filename() == "salida.txt" || e.path().filename() == "templates.dat" ||
                    e.path().filename() == "zirazuvedovu")
            << e.path();
    }
    EXPECT_EQ(entries, 3);
}

TEST(MethodPrograms, HelpAndVersion) {
    Installed templates(kTemplates, "templates.dat");
    TempDir cwd;
    const std::pair<std::string, const char*> programs[] = {{kDeficiency, "zorivoriruziz"},
                                                            {templates.program, "zirazuvedovu"}};
    for (const auto& [program, name] : programs) {
        SCOPED_TRACE(name);
        const RunResult help = run(program, {"--help"}, cwd.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + name + " <image> \n", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("Exit status:"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        const RunResult version = run(program, {"--version"}, cwd.path());
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(name) + " 1.0\n");
        // Neither text is a report: salida.txt is left alone.
        EXPECT_FALSE(fs::exists(templates.dir.path() / "salida.txt"));
    }
    // A file of that name is still an image to read.
    for (const auto& [program, name] : programs) {
        const RunResult file = run(program, {"./--help"}, cwd.path());
        EXPECT_EQ(file.status, 2) << name;
        EXPECT_EQ(file.out,
                  "Can't open the PBM file named './--help'\n"
                  "The image file './--help' does not exist, or is unreadable.\n")
            << name;
    }
}

// The results file can't be written whole (a file size limit stands in for a
// full disk: the report itself fits, the report after the long image path
// doesn't): the old salida.txt stays, the reason is on standard error, the
// status is no digit, and the report still reaches standard output.
TEST(Zirazuvedovu, KeepsTheOldResultsWhenTheNewOnesCantBeWritten) {
    Installed templates(kTemplates, "templates.dat");
    TempDir cwd;
    const fs::path deep = cwd.path() / std::string(200, 'd') / std::string(200, 'e');
    fs::create_directories(deep);
    const std::string seven = (deep / "seven.pbm").string();
    fs::copy_file(kSource / "samples" / "seven.pbm", seven);
    const fs::path results = templates.dir.path() / "salida.txt";
    const RunResult three = run(templates.program, {(kSource / "samples" / "three.pbm").string()}, cwd.path());
    ASSERT_EQ(three.status, 3);
    const std::string old = read_file(results);
    const RunResult alone = run(templates.program, {seven}, cwd.path());
    ASSERT_EQ(alone.status, 7);
    ASSERT_EQ(run(templates.program, {(kSource / "samples" / "three.pbm").string()}, cwd.path()).status, 3);

    // SIGXFSZ ignored, so that the write fails with EFBIG as on a full disk.
    const std::string limit = "--fsize=" + std::to_string(alone.out.size() + 1);
    const RunResult r =
        run("/bin/sh", {"-c", "trap '' XFSZ; exec prlimit \"$0\" \"$1\" \"$2\"", limit, templates.program, seven},
            cwd.path());
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out, alone.out);
    EXPECT_NE(r.err.find("zirazuvedovu: can't write '" + results.string() + "' (the old one is kept): File too large"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(results), old);
    for (const auto& e : fs::directory_iterator(templates.dir.path())) {
        EXPECT_EQ(e.path().filename().string().rfind(".salida.txt.", 0), std::string::npos) << e.path();
    }
}

// Runs stopped by SIGTERM or SIGINT at any moment, also while the results
// file is being written: no temporary file is left, and salida.txt is always
// some run's whole report.
TEST(Zirazuvedovu, RunsStoppedBySignalsLeaveNoTemporaryFile) {
    Installed templates(kTemplates, "templates.dat");
    TempDir cwd;
    const std::string seven = (kSource / "samples" / "seven.pbm").string();
    const RunResult alone = run(templates.program, {seven}, cwd.path());
    ASSERT_EQ(alone.status, 7);
    const std::string whole = seven + "\n" + alone.out;
    const fs::path results = templates.dir.path() / "salida.txt";

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::mt19937 random(7);
    int stopped = 0, finished = 0;
    for (int i = 0; i < 300; ++i) {
        char* argv[] = {templates.program.data(), const_cast<char*>(seven.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &quiet, nullptr, argv, environ), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ::kill(pid, i % 2 == 0 ? SIGTERM : SIGINT);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) {
            EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT) << WTERMSIG(status);
            ++stopped;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 7);
            ++finished;
        }
        if (fs::exists(results)) {
            EXPECT_EQ(read_file(results), whole);
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
    EXPECT_GT(stopped, 0);
    for (const auto& e : fs::directory_iterator(templates.dir.path())) {
        EXPECT_EQ(e.path().filename().string().rfind(".salida.txt.", 0), std::string::npos) << e.path();
    }
    std::printf("%d runs stopped by a signal, %d finished\n", stopped, finished);
}
