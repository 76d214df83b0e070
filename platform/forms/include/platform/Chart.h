// TChart and TLineSeries: a chart panel and its line series, as data.
#pragma once

#include <functional>
#include <vector>

#include "platform/Controls.h"
#include "platform/Graphics.h"

namespace platform {

enum TChartListOrder : std::uint8_t { loNone, loAscending, loDescending };

// One axis' values of a series: how they are named, scaled and kept.
struct TChartValueList {
    String Name;
    double Multiplier = 1.0;
    bool DateTime = false;
    TChartListOrder Order = loNone;
};

enum TSeriesPointerStyle : std::uint8_t { psRectangle, psCircle, psTriangle, psDiamond };

struct TChartPoint {
    double X = 0;
    double Y = 0;
    String Label;
    TColor Color = clRed;
};

class TChart;

class TLineSeries : public TComponent {
public:
    TColor SeriesColor = clRed;
    struct { bool Visible = true; int ArrowLength = 8; } Marks;
    struct {
        bool Visible = true;
        TSeriesPointerStyle Style = psRectangle;
        bool InflateMargins = true;
    } Pointer;
    TChartValueList XValues{"X", 1.0, false, loAscending};
    TChartValueList YValues{"Y", 1.0, false, loNone};

    // Adds a point and returns its index. With X values kept in ascending
    // (descending) order the point goes after the last one whose X is not
    // greater (smaller) than its own.
    int AddXY(double x, double y, const String& label, TColor color);
    int Count() const { return static_cast<int>(points_.size()); }
    const TChartPoint& Point(int index) const { return points_.at(static_cast<std::size_t>(index)); }
    void Clear();

    TChart* ParentChart() const { return chart_; }

    // Called after a point was added at index, and after Clear (index -1).
    std::function<void(int index)> OnPointsChanged;

private:
    friend class TChart;
    std::vector<TChartPoint> points_;
    TChart* chart_ = nullptr;
};

class TChart : public TControl {
public:
    std::vector<String> TitleText{"TChart"};
    bool View3D = true;
    TColor Color = clBtnFace;
    struct { TColor Color = clWhite; bool Clear = false; } BackWallBrush;

    // Shows series in this chart; the form keeps owning it.
    void AddSeries(TLineSeries& series);
    const std::vector<TLineSeries*>& Series() const { return series_; }

private:
    std::vector<TLineSeries*> series_;
};

}  // namespace platform
