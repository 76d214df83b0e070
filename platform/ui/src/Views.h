// The on-screen realisation of the form's components: thin Qt views over the
// components' own state, told of changes through the components' hooks.
#pragma once

#include <QAbstractTableModel>
#include <QChartView>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <vector>

#include "platform/Chart.h"
#include "platform/Forms.h"
#include "platform/Grids.h"
#include "platform/StdCtrls.h"

class QLineSeries;
class QValueAxis;

namespace platform {

class TextDecoder;

QColor ToQColor(TColor color);
QFont ToQFont(const TFont& font);

// The cells of a TStringGrid as a table: the fixed row and column are the
// headers, so they stay in place when the rest scrolls.
class GridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    GridModel(TStringGrid& grid, const TextDecoder& decoder, QObject* parent);
    ~GridModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void CellChanged(int col, int row);
    void SizeChanged();

    TStringGrid& grid_;
    const TextDecoder& decoder_;
};

class GridView : public QTableView {
    Q_OBJECT

public:
    GridView(TStringGrid& grid, const TextDecoder& decoder, QWidget* parent);
    TStringGrid& Grid() const { return grid_; }

private:
    TStringGrid& grid_;
};

// A chart panel with its line series; points added to a series appear at once.
class ChartView : public QChartView {
    Q_OBJECT

public:
    ChartView(TChart& chart, const TextDecoder& decoder, QWidget* parent);
    ~ChartView() override;

private:
    struct Line {
        TLineSeries* series;
        QLineSeries* line;
    };
    void PointsChanged(const Line& line, int index);
    // A point where it is drawn: its values times their lists' multipliers.
    static QPointF Plotted(const TLineSeries& series, const TChartPoint& point);
    // The axes span every point: Extend by one point, Refit from all of them.
    void Extend(double x, double y);
    void Refit();

    std::vector<Line> lines_;
    QValueAxis* axisX_;
    QValueAxis* axisY_;
    bool empty_ = true;
    double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
};

class ButtonView : public QPushButton {
    Q_OBJECT

public:
    ButtonView(TButton& button, const TextDecoder& decoder, QWidget* parent);
};

// The form's window: places its controls by their Align rule when it is resized.
class FormWindow : public QWidget {
    Q_OBJECT

public:
    explicit FormWindow(TForm& form);
    // Shows a control of the form in the window.
    void AddControl(TControl& control, QWidget* view);
    void Arrange();
    // The keyboard focus order: by the controls' TabOrder, then as made.
    void SetTabOrder();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TForm& form_;
    std::vector<std::pair<TControl*, QWidget*>> controls_;
};

}  // namespace platform
