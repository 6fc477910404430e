// reject.cpp - the error-reject curve: sort by confidence, sweep the threshold.
#include "reject.h"

#include <algorithm>

// Turns judged answers into a curve of share answered against error rate, which the two lookups
// below read. The points run from the highest confidence down, so thresholds fall and shares rise
// along the curve.
std::vector<CurvePoint> error_reject_curve(const std::vector<Judged>& images) {
    std::vector<Judged> decided;
    for (const Judged& j : images)
        if (j.decided) decided.push_back(j);
    std::stable_sort(decided.begin(), decided.end(),
                     [](const Judged& a, const Judged& b) { return a.confidence > b.confidence; });
    std::vector<CurvePoint> curve;
    std::size_t errors = 0;
    for (std::size_t i = 0; i < decided.size(); ++i) {
        errors += decided[i].right ? 0 : 1;
        // A threshold can't split equal confidences, so only the last of a tie makes a point: 0.9,
        // 0.8, 0.8 gives points with 1 and 3 answered.
        if (i + 1 < decided.size() && decided[i + 1].confidence == decided[i].confidence) continue;
        CurvePoint p;
        p.threshold = decided[i].confidence;
        p.answered = i + 1;
        p.errors = errors;
        // Undecided images stay in the divisor, so they hold the share below 1.
        p.share = static_cast<double>(p.answered) / static_cast<double>(images.size());
        p.errors_per_1000 = 1000.0 * static_cast<double>(errors) / static_cast<double>(p.answered);
        curve.push_back(p);
    }
    return curve;
}

double share_at_error(const std::vector<CurvePoint>& curve, double per_1000) {
    double best = 0.0;
    // The error rate can fall again further along, so every point is looked at.
    for (const CurvePoint& p : curve)
        if (p.errors_per_1000 <= per_1000) best = std::max(best, p.share);
    return best;
}

double errors_at_share(const std::vector<CurvePoint>& curve, double share) {
    for (const CurvePoint& p : curve)
        if (p.share >= share - 1e-12) return p.errors_per_1000;
    return -1.0;
}
