// reject.h - the error-reject curve of a method: answering only the digits it
// is most sure of, how many errors per 1,000 answers remain at each share of
// digits answered.
//
// The images are taken in order of falling confidence; all images of one
// confidence are answered or rejected together, so every point of the curve
// is one threshold.  An undecided image is never answered.
#ifndef ZELK_REJECT_H
#define ZELK_REJECT_H

#include <cstddef>
#include <vector>

struct Judged {
    float confidence = 0.0f;
    bool decided = false;  // the method answered a digit
    bool right = false;    // ... and it was the true one
};

struct CurvePoint {
    float threshold = 0.0f;  // images of at least this confidence are answered
    std::size_t answered = 0;
    std::size_t errors = 0;
    double share = 0.0;            // answered / all images, 0 to 1
    double errors_per_1000 = 0.0;  // per 1,000 answered
};

// From the most confident threshold to the least; empty when no image is
// decided.
std::vector<CurvePoint> error_reject_curve(const std::vector<Judged>& images);

// The largest share answered at no more than `per_1000` errors per 1,000
// answers (0 when even the most confident answers make more).
double share_at_error(const std::vector<CurvePoint>& curve, double per_1000);

// Errors per 1,000 answers at the first threshold that answers at least
// `share` of the images; negative when no threshold answers that many.
double errors_at_share(const std::vector<CurvePoint>& curve, double share);

#endif
