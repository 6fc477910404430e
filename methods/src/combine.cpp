// combine.cpp - the combined answer of the methods (a multinomial logistic
// regression over their log-probabilities), its weights file, and the
// reject threshold.
#include "combine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "modelfile.h"
#include "reject.h"

namespace {

// A probability is never taken as less than this, so that one method's
// certainty against a digit can be outvoted.
constexpr float kFloor = 1e-4f;
constexpr const char* kHeader1 = "zelk combination 1";
constexpr const char* kHeader2 = "zelk combination 2";
// The position here is the method's index m everywhere below: method m owns inputs and weights m *
// 10 to m * 10 + 9. The words are also the keys in the weights file, so renaming one makes saved
// files unreadable.
constexpr const char* kNames[METHODS] = {"profiles", "deficiencies", "templates"};
constexpr float kMaxPower = 100.0f;
constexpr float kMaxWeight = 1000.0f;
// No weights file is larger; a longer one is refused unread.
constexpr long kMaxFileBytes = 1 << 16;

// A number of the file: the whole word, finite, at most limit in size.
bool parse_number(const std::string& word, float limit, float* value) {
    const char* end = word.data() + word.size();
    const auto [at, ec] = std::from_chars(word.data(), end, *value);
    // from_chars stops at the first character it can't use, so "1.5x" is caught only by comparing
    // at with end. It also accepts "inf" and "nan", which the finite test refuses.
    return ec == std::errc() && at == end && std::isfinite(*value) && std::fabs(*value) <= limit;
}

int method_of(const std::string& name) {
    for (int m = 0; m < METHODS; ++m)
        if (name == kNames[m]) return m;
    return -1;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// "profiles P" lines.
bool read_powers(const std::vector<std::string>& lines, CombinationWeights* weights) {
    std::array<float, METHODS> powers{};
    bool seen[METHODS] = {};
    for (const std::string& line : lines) {
        const std::vector<std::string> w = words_of(line);
        // A line that isn't exactly two words gives -1 and fails the file, so blank lines and
        // remarks are refused here, unlike in read_weights.
        const int m = w.size() == 2 ? method_of(w[0]) : -1;
        float p = 0;
        if (m < 0 || seen[m] || !parse_number(w[1], kMaxPower, &p) || p < 0) return false;
        powers[static_cast<std::size_t>(m)] = p;
        seen[m] = true;
    }
    if (!std::all_of(std::begin(seen), std::end(seen), [](bool s) { return s; })) return false;
    *weights = product_combination(powers);
    return true;
}

// "digit D bias B" and "digit D METHOD W0 ... W9" lines.
bool read_weights(const std::vector<std::string>& lines, CombinationWeights* weights) {
    CombinationWeights c;
    // A repeated line is refused through this table and a missing one by the check at the end, so
    // each digit needs its bias and one line for each method, in any order.
    bool seen[10][METHODS + 1] = {};  // the methods, then the bias
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        if (w.size() < 4 || w[0] != "digit" || w[1].size() != 1 || w[1][0] < '0' || w[1][0] > '9') return false;
        const int d = w[1][0] - '0';
        const auto ud = static_cast<std::size_t>(d);
        const int m = w[2] == "bias" ? METHODS : method_of(w[2]);
        // "digit D bias B" has 4 words; "digit D METHOD" followed by ten weights has 13.
        if (m < 0 || seen[d][m] || w.size() != (m == METHODS ? 4u : 13u)) return false;
        if (m == METHODS) {
            if (!parse_number(w[3], kMaxWeight, &c.bias[ud])) return false;
        } else {
            for (std::size_t e = 0; e < 10; ++e)
                if (!parse_number(w[3 + e], kMaxWeight, &c.weight[ud][static_cast<std::size_t>(m) * 10 + e]))
                    return false;
        }
        seen[d][m] = true;
    }
    for (const auto& digit : seen)
        if (!std::all_of(std::begin(digit), std::end(digit), [](bool s) { return s; })) return false;
    *weights = c;
    // Only a complete set is handed over; a refused file leaves the caller's weights as they were.
    return true;
}

void append_number(std::string* text, float v) {
    char buf[32];
    // Without a format, to_chars gives the shortest text that from_chars turns back into the same
    // float, so saving and loading lose nothing.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    *text += ' ';
    text->append(buf, ec == std::errc() ? end : buf);
}

}  // namespace

// The default is a weighted product: each digit is scored only by what the methods say of that
// same digit, at a fixed power for each method.
CombinationWeights::CombinationWeights() {
    constexpr float kPowers[METHODS] = {0.25f, 0.5f, 1.0f};
    for (std::size_t m = 0; m < METHODS; ++m)
        for (std::size_t d = 0; d < 10; ++d) weight[d][m * 10 + d] = kPowers[m];
}

// With only these diagonal weights, the score of digit d is the sum of powers[m] * log P_m(d), so
// its exponential is the product of the probabilities raised to their powers. The mean that
// combination_inputs subtracts is the same for all ten digits and cancels in the normalization.
CombinationWeights product_combination(const std::array<float, METHODS>& powers) {
    CombinationWeights w;
    w.weight = {};
    w.bias = {};
    for (std::size_t m = 0; m < METHODS; ++m)
        for (std::size_t d = 0; d < 10; ++d) w.weight[d][m * 10 + d] = powers[m];
    return w;
}

std::array<float, COMBINATION_INPUTS> combination_inputs(const MethodAnswers& a) {
    std::array<float, COMBINATION_INPUTS> x{};
    for (std::size_t m = 0; m < METHODS; ++m) {
        const std::array<float, 10>& s = a.answer[m].scores;
        float sum = 0;
        for (float p : s) sum += p;
        // A method without usable scores keeps its ten inputs at 0, so it moves no digit's score.
        if (!(sum > 0) || !std::isfinite(sum)) continue;
        double mean = 0;
        std::array<double, 10> logs{};
        // The floor is applied after normalizing. A method with all its weight on one digit gives
        // logs of 0 and nine times -9.21, mean -8.29, so its inputs are 8.29 for that digit and
        // -0.92 for the others.
        for (std::size_t d = 0; d < 10; ++d) mean += logs[d] = std::log(std::max(s[d] / sum, kFloor));
        mean /= 10;
        for (std::size_t d = 0; d < 10; ++d) x[m * 10 + d] = static_cast<float>(logs[d] - mean);
    }
    return x;
}

MethodAnswer combine_answers(const CombinationWeights& w, const MethodAnswers& a) {
    // Undecided unless some method with a weight has scores.
    bool any = false;
    // Without this test the biases alone would pick a digit when no method that counts has
    // answered.
    for (std::size_t m = 0; m < METHODS && !any; ++m) {
        float sum = 0;
        for (float p : a.answer[m].scores) sum += p;
        if (!(sum > 0)) continue;
        for (std::size_t d = 0; d < 10 && !any; ++d)
            for (std::size_t e = 0; e < 10 && !any; ++e) any = w.weight[d][m * 10 + e] != 0;
    }
    if (!any) return {};
    const std::array<float, COMBINATION_INPUTS> x = combination_inputs(a);
    std::array<double, 10> z{};
    for (std::size_t d = 0; d < 10; ++d) {
        double s = w.bias[d];
        for (std::size_t i = 0; i < COMBINATION_INPUTS; ++i) s += static_cast<double>(w.weight[d][i]) * x[i];
        z[d] = s;
    }
    const double top = *std::max_element(z.begin(), z.end());
    std::array<float, 10> p{};
    // Subtracting the top score makes the largest exponential exactly 1, so large scores can't
    // overflow; the ratios stay the same, and answer_of_scores divides by the sum to complete the
    // softmax.
    for (std::size_t d = 0; d < 10; ++d) p[d] = static_cast<float>(std::exp(z[d] - top));
    return answer_of_scores(p);
}

bool load_combination(const char* path, CombinationWeights* weights, std::string* error) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        *error = std::string("can't read the combination weights '") + path + "'";
        return false;
    }
    std::string text;
    char buf[4096];
    // Reading ends soon after the limit is passed, so a huge file costs little memory; the size
    // test below then refuses it.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= kMaxFileBytes;)
        text.append(buf, n);
    const bool read = !std::ferror(f);
    std::fclose(f);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The header is compared exactly, so a file with CRLF line ends would fail without this.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    // The test for no lines must come before lines[0] and lines.begin() + 1 are used; an empty
    // file stops here.
    bool ok = read && text.size() <= kMaxFileBytes && !lines.empty() && text.find('\0') == std::string::npos;
    if (ok) {
        const std::vector<std::string> body(lines.begin() + 1, lines.end());
        ok = lines[0] == kHeader2   ? read_weights(body, weights)
             : lines[0] == kHeader1 ? read_powers(body, weights)
                                    : false;
    }
    if (!ok) *error = std::string("'") + path + "' is not a combination weights file of this program";
    return ok;
}

bool save_combination(const char* path, const CombinationWeights& w) {
    std::string text = std::string(kHeader2) +
                       "\n# The score of a digit: its bias plus the weights times each method's\n"
                       "# log-probabilities of the digits 0 to 9, less their mean; the softmax\n"
                       "# of the ten scores is the combined answer.\n";
    // Writes the layout that read_weights expects, a bias line and then one line of ten weights
    // for each method, so the word counts there and the fields here must change together.
    for (std::size_t d = 0; d < 10; ++d) {
        text += "digit " + std::to_string(d) + " bias";
        append_number(&text, w.bias[d]);
        text += '\n';
        for (std::size_t m = 0; m < METHODS; ++m) {
            text += "digit " + std::to_string(d) + " " + kNames[m];
            for (std::size_t e = 0; e < 10; ++e) append_number(&text, w.weight[d][m * 10 + e]);
            text += '\n';
        }
    }
    modelfile::Writer out;
    out.raw(text.data(), text.size());
    return out.save_plain(path);
}

float reject_threshold(const std::vector<MethodAnswer>& answers, const std::vector<int>& truth,
                       double errors_per_1000) {
    // The most confident answers first; the threshold of the largest share
    // at which the error rate still holds (equal confidences stay together).
    std::vector<Judged> judged(answers.size());
    // truth is indexed along with answers and must be at least as long. An undecided answer has
    // digit -1 and goes in as not decided.
    for (std::size_t i = 0; i < answers.size(); ++i)
        judged[i] = {answers[i].confidence, answers[i].digit >= 0, answers[i].digit == truth[i]};
    // Confidences are shares of at most 1, so 2 rejects every answer when no point of the curve
    // meets the limit.
    float threshold = 2.0f;
    // The curve runs from the highest threshold down and the last point that holds wins, since the
    // error rate can fall again. At a limit of 5, 1 error in 100 answers fails (1000 > 500), but 1
    // in 500 further down holds (1000 <= 2500) and its threshold is taken.
    for (const CurvePoint& p : error_reject_curve(judged))
        if (p.errors * 1000.0 <= errors_per_1000 * static_cast<double>(p.answered)) threshold = p.threshold;
    return threshold;
}
