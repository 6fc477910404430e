// feature_code.cpp - the 48-flag feature code and the digit decision.
//
//   profile_code   the feature code of a cropped glyph
//   print_flags    the flag line
//   numeral        feature code, database search and the two output lines
//
// The flags test the scaled profiles: spreads of the edge changes over bands
// of samples (flags 1-28), positions and values of the right and left edge
// extremes (29-42), widths at fixed samples (43-46), the aspect ratio (47) and
// a waist (48).  No flag decides a digit by itself; the database does.
#include "feature_code.h"

#include <cstdio>

#include "database.h"
#include "side_profiles.h"

int profile_code(Image* glyph, int code[PROFILE_FLAGS]) {
    Profiles p;
    if (!measure_profiles(glyph, p)) return -1;
    float* left = p.left.data();
    float* right = p.right.data();
    float* dLeft = p.dLeft.data();
    float* dRight = p.dRight.data();
    float* width = p.width.data();

    const int lmax = lrmax(left, 1, 50);
    const int rmin = lrmin(right, 1, 50);
    int n = 0;
    auto flag = [&](bool holds) { code[n++] = holds ? 1 : 0; };

    // Group 1: jumps of the left edge.
    flag(lrpeak(dLeft, 2, 50) < 10);
    flag(lrpeak(dLeft, 2, 10) < 5);
    flag(lrpeak(dLeft, 2, 15) > 5);
    flag(lrpeak(dLeft, 2, 15) > 10);
    flag(lrpeak(dLeft, 2, 20) > 10);
    flag(lrpeak(dLeft, 2, 25) > 5);
    flag(lrpeak(dLeft, 5, 15) > 5);
    flag(lrpeak(dLeft, 5, 35) > 5);
    flag(lrpeak(dLeft, 5, 40) > 10);
    flag(lrpeak(dLeft, 10, 30) > 10);
    flag(lrpeak(dLeft, 15, 40) > 10);
    flag(lrpeak(dLeft, 25, 50) < 5);
    flag(lrpeak(dLeft, 30, 50) > 10);
    flag(lrpeak(dLeft, 30, 50) < 5);
    flag(lrpeak(dLeft, 35, 50) < 5);
    flag(lrpeak(dLeft, 35, 50) > 10);
    flag(lrpeak(dLeft, 40, 50) > 5);
    // Group 2: jumps of the right edge.
    flag(lrpeak(dRight, 2, 50) > 10);
    flag(lrpeak(dRight, 2, 15) > 10);
    flag(lrpeak(dRight, 2, 30) < 10);
    flag(lrpeak(dRight, 2, 45) < 5);
    flag(lrpeak(dRight, 25, 45) < 10);
    flag(lrpeak(dRight, 25, 50) > 10);
    flag(lrpeak(dRight, 25, 50) < 5);
    flag(lrpeak(dRight, 30, 50) > 10);
    flag(lrpeak(dRight, 35, 50) > 5);
    flag(lrpeak(dRight, 35, 50) > 10);
    flag(lrpeak(dRight, 40, 50) > 5);
    // Group 3: where the right edge lies furthest left, between its outer extremes.
    for (const int to : {30, 40, 45}) {
        const int m = lrmin(right, to == 30 ? 1 : 10, to);
        flag(lrmax(right, rmin, to) > m && lrmax(right, 1, rmin) < m);
    }
    // Group 4: equal right-edge extremes.
    flag(right[lrmin(right, 5, 25)] == right[lrmax(right, 1, rmin)]);
    flag(right[lrmin(right, 5, 25)] == right[lrmax(right, rmin, 40)]);
    // Group 5: the left edge's furthest-left sample below its furthest-right one.
    flag(lrmin(left, 1, lmax) > lrmax(left, 1, 30));
    flag(lrmin(left, 10, lmax) > lrmax(left, 10, 30));
    // Flag 36 repeats flag 35 on purpose: the databases are built with both.
    flag(lrmin(left, 10, lmax) > lrmax(left, 10, 30));
    flag(lrmin(left, 15, 45) > lrmax(left, 15, 45));
    flag(lrmin(left, 20, 50) > lrmax(left, 20, 50));
    flag(lrmin(left, 40, 50) > lrmax(left, 40, 50));
    // Group 6: right-edge extremes in bands.
    flag(lrmax(right, 1, rmin) > lrmin(right, 1, 30));
    flag(lrmax(right, 20, 35) > lrmin(right, 20, 35));
    flag(lrmax(right, 35, 50) > lrmin(right, 35, 50));
    // Group 7: widths.
    flag(width[20] >= width[40]);
    flag(width[25] >= width[10]);
    flag(width[25] >= width[40]);
    flag(width[25] >= width[45]);
    // Group 8: tall and narrow.
    flag(p.aspect > 2.5f);
    // Group 9: a waist.
    const int c = lrmin(width, 11, 39);
    flag(width[c] < width[lrmax(width, 2, c - 1)] && width[c] < width[lrmax(width, c + 1, 49)]);
    return 0;
}

void print_flags(std::FILE* out, const int code[PROFILE_FLAGS]) {
    // Group sizes of the printed line: nine groups separated by single blanks.
    static constexpr int kGroups[] = {17, 11, 3, 2, 6, 3, 4, 1, 1};
    char line[PROFILE_FLAGS + 10];
    int n = 0, p = 0;
    for (const int size : kGroups) {
        if (p > 0) line[n++] = ' ';
        for (int k = 0; k < size; ++k) line[n++] = static_cast<char>('0' + code[p++]);
    }
    line[n++] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(n), out);
}

void numeral(Image* glyph, int* digit) {
    *digit = -1;
    int code[PROFILE_FLAGS];
    if (profile_code(glyph, code) != 0) return;
    *digit = search_db(code);
    print_flags(stdout, code);
    std::printf("Found a '%d'\n", *digit);
}
