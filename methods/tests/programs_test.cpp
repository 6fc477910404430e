// programs_test.cpp - zorivoriruziz and zirazuvedovu seen from outside: the
// report and result line on real digits, the statuses, the files they can't
// read (answered exactly as zelk answers them), a missing model, and
// salida.txt under overlapping runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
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
        EXPECT_EQ(usage.out.rfind("Usage: " + fs::path(program).filename().string() + " <image> \n", 0), 0u) << usage.out;
        // The usage text is no result: salida.txt is made only by a run on an image.
        EXPECT_FALSE(fs::exists(templates.dir.path() / "salida.txt"));
        const RunResult r = run(program, {blank}, cwd.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "The image holds no ink: no digit to recognize.\n" + result_line(-1, method));
    }
    EXPECT_EQ(read_file(templates.dir.path() / "salida.txt"), "The image holds no ink: no digit to recognize.\n" + result_line(-1, 3));
}

TEST(MethodPrograms, FilesThatCantBeReadAreAnsweredAsZelkAnswers) {
    Installed templates(kTemplates, "templates.dat");
    TempDir cwd;
    const std::pair<const char*, std::string> files[] = {
        {"not an image.pbm", "hello\n"},
        {"empty.pbm", ""},
        {"colour.ppm", "P3\n1 1\n255\n1 2 3\n"},
        {"raw colour.ppm", std::string("P6\n1 1\n255\n\x01\x02\x03", 14)},
    };
    std::vector<std::string> paths = {(cwd.path() / "missing.pbm").string()};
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
        // The results file tells the front end the same.
        EXPECT_EQ(read_file(templates.dir.path() / "salida.txt"), zelk.out);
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
        alone[i] = r.out;
        EXPECT_EQ(read_file(templates.dir.path() / "salida.txt"), r.out);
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
        EXPECT_EQ(r[0].out, alone[0]);
        EXPECT_EQ(r[1].out, alone[1]);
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
