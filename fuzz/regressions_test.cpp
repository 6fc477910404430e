// regressions_test.cpp - zelk on every file that once made it fail.
//
// regressions/cases.txt lists one case a line: the fixture's file name, the
// exit status zelk must end with, and a text its standard output must hold.
// Each case runs zelk as its own process in a fresh folder that holds the
// shipped database, and checks that it ended by itself (no signal), with that
// status, with that text, and without a sanitizer report on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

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

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    int wait_status = 0;
    std::string out, err;
};

// zelk with one argument, in folder dir.
Outcome run_zelk(const fs::path& dir, const fs::path& image) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || chdir(dir.c_str()) != 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
        execl(ZELK_PATH, ZELK_PATH, image.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome r;
    if (pid < 0 || waitpid(pid, &r.wait_status, 0) != pid) r.wait_status = -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

class Regression : public testing::TestWithParam<Case> {};

TEST_P(Regression, EndsWithItsStatusAndMessage) {
    const Case& c = GetParam();
    const fs::path image = fs::path(REGRESSIONS_DIR) / c.file;
    ASSERT_TRUE(fs::exists(image)) << image;
    const fs::path dir = fs::temp_directory_path() / ("zelk-regression-" + std::to_string(getpid()) + "-" + c.file);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(PROFILE_DB_PATH, dir / "prof.db");
    const Outcome r = run_zelk(dir, image);
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(r.wait_status)) << "ended by signal " << WTERMSIG(r.wait_status) << "\n" << r.err;
    EXPECT_EQ(WEXITSTATUS(r.wait_status), c.status) << r.out << r.err;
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
