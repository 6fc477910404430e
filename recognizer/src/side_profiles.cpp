// side_profiles.cpp - side profiles of a cropped glyph and their resampling.
//
//   measure_profiles   left and right profiles, their row-to-row changes,
//                      the 50 samples, the width profile and aspect ratio
//   rescale            resamples a profile to 50 samples
//   lrpeak, lrmax, lrmin   scans over a range of samples
//
// Every stored value is single precision and the arithmetic between two
// stores runs in double: the flags are thresholds on these values, and
// computing in float moves real glyphs across them.
#include "side_profiles.h"

#include <cmath>
#include <vector>

namespace {

// Entry i of the profile, or the last row for an index past it.
inline float at(const float* profile, int n, int i) { return profile[i < n ? i : n - 1]; }

}  // namespace

void rescale(float* profile, int count) {
    const int n = count;
    if (n <= 0) return;
    float result[PROFILE_SAMPLES];
    if (n < PROFILE_SAMPLES) {
        for (int k = 0; k < PROFILE_SAMPLES - 1; ++k) {
            const float x = static_cast<float>(static_cast<double>(n * k) / 50.0);
            const int i = static_cast<int>(x);
            const double lo = at(profile, n, i), hi = at(profile, n, i + 1);
            result[k] = static_cast<float>(lo + (hi - lo) * (static_cast<double>(x) - i));
        }
        result[PROFILE_SAMPLES - 1] = profile[n - 1];
    } else {
        const float s = static_cast<float>(static_cast<double>(static_cast<float>(n)) / 50.0);
        const int whole = static_cast<int>(s);
        const int w = static_cast<float>(whole) == s ? whole + 1 : whole + 2;
        // The window list is sized by the window, so very tall glyphs fit.
        std::vector<float> weight(static_cast<std::size_t>(w));
        for (int k = 0; k < PROFILE_SAMPLES; ++k) {
            const float x = static_cast<float>(static_cast<double>(k) * s);
            weight[0] = static_cast<float>(static_cast<double>(static_cast<int>(static_cast<double>(x) + 1.0)) - x);
            for (int j = 1; j < w - 1; ++j) weight[static_cast<std::size_t>(j)] = 1.0f;
            weight[static_cast<std::size_t>(w - 1)] = static_cast<float>(1.0 - weight[0]);
            float sum = 0.0f, wsum = 0.0f;
            for (int j = 0; j < w; ++j) {
                const double wj = weight[static_cast<std::size_t>(j)];
                sum = static_cast<float>(sum + wj * at(profile, n, k + j));
                wsum = static_cast<float>(wsum + wj);
            }
            result[k] = static_cast<float>(static_cast<double>(sum) / wsum);
        }
    }
    for (int k = 0; k < PROFILE_SAMPLES; ++k) profile[k] = result[k];
}

float lrpeak(float* profile, int from, int to) {
    int low = 100, high = -100;
    for (int i = from; i <= to; ++i) {
        if (profile[i] < static_cast<float>(low)) low = static_cast<int>(profile[i]);
        if (profile[i] > static_cast<float>(high)) high = static_cast<int>(profile[i]);
    }
    return static_cast<float>(high - low + 1);
}

int lrmax(float* profile, int from, int to) {
    float best = profile[from];
    int index = from;
    for (int i = from; i <= to; ++i) {
        if (profile[i] > best) {
            best = profile[i];
            index = i;
        }
    }
    return index;
}

int lrmin(float* profile, int from, int to) {
    float best = profile[from];
    int index = from;
    for (int i = from; i < to; ++i) {
        if (profile[i] < best) {
            best = profile[i];
            index = i;
        }
    }
    return index;
}

bool measure_profiles(Image* glyph, Profiles& p) {
    const int rows = glyph->info->rows, cols = glyph->info->cols;
    const std::size_t length = static_cast<std::size_t>(rows > 52 ? rows : 52) + 1;
    try {
        p.left.assign(length, 0.0f);
        p.right.assign(length, 0.0f);
        p.dLeft.assign(length, 0.0f);
        p.dRight.assign(length, 0.0f);
        p.width.assign(length, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < rows; ++i) {
        const unsigned char* row = glyph->data[i];
        int l = 0;
        while (l < cols && row[l] != 0) ++l;
        int r = cols - 1;
        while (r > 0 && row[r] != 0) --r;
        p.left[i] = static_cast<float>(l);
        p.right[i] = static_cast<float>(r);
        if (i == 0) {
            p.dLeft[0] = 0.0f;
            p.dRight[0] = 0.0f;
        } else {
            p.dLeft[i] = static_cast<float>(static_cast<double>(p.left[i]) - p.left[i - 1]);
            p.dRight[i] = static_cast<float>(static_cast<double>(p.right[i]) - p.right[i - 1]);
        }
    }
    rescale(p.left.data(), rows);
    rescale(p.right.data(), rows);
    rescale(p.dLeft.data(), rows);
    rescale(p.dRight.data(), rows);
    for (auto* a : {&p.left, &p.right, &p.dLeft, &p.dRight})
        for (int s = PROFILE_SAMPLES; s >= 1; --s) (*a)[s] = (*a)[s - 1];
    int widest = 1;
    for (int s = 1; s <= PROFILE_SAMPLES; ++s) {
        p.width[s] = static_cast<float>(static_cast<double>(p.right[s]) - p.left[s]);
        if (p.width[s] > p.width[widest]) widest = s;
    }
    const double greatest = p.width[widest];
    p.aspect = greatest == 0.0 ? INFINITY : static_cast<float>(static_cast<double>(rows) / greatest);
    return true;
}
