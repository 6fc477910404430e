// regressions_test.cpp - zelk on every file that once made it fail.
//
// regressions/cases.txt lists one case a line: the fixture's file name, the
// exit status zelk must end with, and a text its standard output must hold.
// Each case runs zelk as its own process in a fresh folder that holds the
// shipped database, and checks that it ended by itself (no signal), with that
// status, with that text, and without a sanitizer report on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

namespace {

struct Case {
    std::string file;
    int status;
    std::string output;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

std::vector<Case> load_cases() {
    std::vector<Case> cases;
    std::ifstream in(fs::path(REGRESSIONS_DIR) / "cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Case c;
        fields >> c.file >> c.status >> std::ws;
        std::getline(fields, c.output);
        cases.push_back(c);
    }
    return cases;
}

class Regression : public testing::TestWithParam<Case> {};

TEST_P(Regression, EndsWithItsStatusAndMessage) {
    const Case& c = GetParam();
    const fs::path image = fs::path(REGRESSIONS_DIR) / c.file;
    ASSERT_TRUE(fs::exists(image)) << image;
    const TempDir dir;
    fs::copy_file(PROFILE_DB_PATH, dir.path() / "prof.db");
    const RunResult r = run(ZELK_PATH, {image.string()}, dir.path());
    ASSERT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.output), std::string::npos) << "standard output:\n" << r.out;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char ch : info.param.file) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Regression, testing::ValuesIn(load_cases()), case_name);

}  // namespace
