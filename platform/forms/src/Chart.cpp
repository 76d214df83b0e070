/*
 * Stores a series' points in the order XValues.Order asks, telling OnPointsChanged of each change;
 * a chart records only pointers to its series.
 */
#include "platform/Chart.h"

#include <algorithm>

namespace platform {

int TLineSeries::AddXY(double x, double y, const String& label, TColor color) {
    auto at = points_.end();
    // upper_bound needs points_ already in that order and puts x after equal Xs: adding 2 to Xs 1,
    // 2, 2, 3 gives index 3.
    if (XValues.Order == loAscending)
        at = std::upper_bound(points_.begin(), points_.end(), x,
                              [](double v, const TChartPoint& p) { return v < p.X; });
    else if (XValues.Order == loDescending)
        at = std::upper_bound(points_.begin(), points_.end(), x,
                              [](double v, const TChartPoint& p) { return v > p.X; });
    const int index = static_cast<int>(at - points_.begin());
    points_.insert(at, TChartPoint{x, y, label, color});
    if (OnPointsChanged) OnPointsChanged(index);
    return index;
}

void TLineSeries::Clear() {
    points_.clear();
    if (OnPointsChanged) OnPointsChanged(-1);
}

void TChart::AddSeries(TLineSeries& series) {
    if (series.chart_ == this) return;
    series.chart_ = this;
    series_.push_back(&series);
}

}  // namespace platform
