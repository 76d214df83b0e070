/*
 * Builds Qt widgets that mirror the platform's components. The grid, chart and button views read
 * the components' own state. The grid model and the chart view set the components' change hooks in
 * their constructors and clear them in their destructors, so later edits redraw what is on screen.
 * FormWindow keeps its controls in creation order and lays them out by their Align rule on each
 * add and each resize; closing the main form's window ends the event loop. Cell text, titles and
 * captions are decoded from the form's code page by a TextDecoder.
 */
#include "Views.h"

#include <QApplication>
#include <QChart>
#include <QCloseEvent>
#include <QHeaderView>
#include <QImage>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <climits>

#include "TextDecoder.h"

namespace platform {

QColor ToQColor(TColor color) {
    // System colours come from the running application's palette. Only clWindowText and clBtnFace
    // have their own role; any other system colour gets the window background.
    if (IsSystemColor(color)) {
        const QPalette palette = QApplication::palette();
        switch (color) {
        case clWindowText: return palette.color(QPalette::WindowText);
        case clBtnFace: return palette.color(QPalette::Button);
        default: return palette.color(QPalette::Window);
        }
    }
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

QFont ToQFont(const TFont& font) {
    QFont f(QString::fromStdString(font.Name));
    // The sign of Height is dropped and zero becomes one pixel, so a Height of -12 gives a
    // 12-pixel font.
    f.setPixelSize(std::max(1, std::abs(font.Height)));
    f.setBold(font.Style.bold);
    f.setItalic(font.Style.italic);
    f.setUnderline(font.Style.underline);
    f.setStrikeOut(font.Style.strikeOut);
    return f;
}

// ---- grid -------------------------------------------------------------------

GridModel::GridModel(TStringGrid& grid, const TextDecoder& decoder, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), decoder_(decoder) {
    // Both hooks capture this, so the destructor must clear them before the model is gone.
    grid_.OnCellChanged = [this](int col, int row) { CellChanged(col, row); };
    grid_.OnSizeChanged = [this] { SizeChanged(); };
}

GridModel::~GridModel() {
    grid_.OnCellChanged = nullptr;
    grid_.OnSizeChanged = nullptr;
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // Fixed rows are the header, not model rows: 5 grid rows with 1 fixed give 4 model rows, and
    // max keeps the count at 0 if FixedRows exceeds RowCount.
    return parent.isValid() ? 0 : std::max(0, grid_.RowCount() - grid_.FixedRows);
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(0, grid_.ColCount() - grid_.FixedCols);
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    // Model coordinates are shifted back to grid cells: with one fixed row and one fixed column,
    // model cell (0, 0) reads Cells(1, 1).
    return decoder_.Decode(grid_.Cells(index.column() + grid_.FixedCols, index.row() + grid_.FixedRows));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        // Header text always comes from grid row 0 or column 0; with no fixed row or column the
        // header is blank.
        if (grid_.FixedRows == 0) return QString();
        return decoder_.Decode(grid_.Cells(section + grid_.FixedCols, 0));
    }
    if (grid_.FixedCols == 0) return QString();
    return decoder_.Decode(grid_.Cells(0, section + grid_.FixedRows));
}

// Maps grid coordinates to the model. With one fixed row and one fixed column, a change at column
// 3, row 0 gives r = -1 and c = 2, so horizontal header section 2 is redrawn.
void GridModel::CellChanged(int col, int row) {
    const int r = row - grid_.FixedRows;
    const int c = col - grid_.FixedCols;
    if (r < 0 && c < 0) return;  // the corner cell is not shown
    if (r < 0) {
        emit headerDataChanged(Qt::Horizontal, c, c);
    } else if (c < 0) {
        emit headerDataChanged(Qt::Vertical, r, r);
    } else {
        const QModelIndex at = index(r, c);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }
}

void GridModel::SizeChanged() {
    // A size change resets the whole model, so the view asks again for the row and column counts.
    beginResetModel();
    endResetModel();
}

GridView::GridView(TStringGrid& grid, const TextDecoder& decoder, QWidget* parent)
    : QTableView(parent), grid_(grid) {
    // The model is parented to the view, so it goes when the view does.
    setModel(new GridModel(grid, decoder, this));
    setEditTriggers(grid.Options.editing ? QAbstractItemView::AllEditTriggers
                                         : QAbstractItemView::NoEditTriggers);
    setSelectionMode(grid.Options.rangeSelect ? QAbstractItemView::ContiguousSelection
                                              : QAbstractItemView::SingleSelection);
    // Qt has one switch for both line directions, so either option draws both kinds of line.
    setShowGrid(grid.Options.vertLine || grid.Options.horzLine);
    setCornerButtonEnabled(false);

    QHeaderView* top = horizontalHeader();
    top->setDefaultSectionSize(grid.DefaultColWidth);
    top->setMinimumSectionSize(1);
    top->setSectionResizeMode(QHeaderView::Fixed);
    top->setFixedHeight(grid.DefaultRowHeight);
    top->setHighlightSections(false);
    top->setVisible(grid.FixedRows > 0);

    QHeaderView* side = verticalHeader();
    side->setDefaultSectionSize(grid.DefaultRowHeight);
    side->setMinimumSectionSize(1);
    side->setSectionResizeMode(QHeaderView::Fixed);
    side->setFixedWidth(grid.DefaultColWidth);
    side->setHighlightSections(false);
    side->setVisible(grid.FixedCols > 0);
}

// ---- chart ------------------------------------------------------------------

ChartView::ChartView(TChart& chart, const TextDecoder& decoder, QWidget* parent)
    // Made with its chart: a chart view made without one makes a default chart
    // that setChart would release, not delete.
    : QChartView(new QChart, parent), axisX_(new QValueAxis), axisY_(new QValueAxis) {
    setRenderHint(QPainter::Antialiasing);
    QChart* c = this->chart();
    QStringList title;
    for (const String& line : chart.TitleText) title << decoder.Decode(line);
    c->setTitle(title.join('\n'));
    c->setBackgroundBrush(ToQColor(chart.Color));
    c->setBackgroundRoundness(0);
    c->setPlotAreaBackgroundVisible(!chart.BackWallBrush.Clear);
    c->setPlotAreaBackgroundBrush(ToQColor(chart.BackWallBrush.Color));
    c->legend()->hide();
    c->addAxis(axisX_, Qt::AlignBottom);
    c->addAxis(axisY_, Qt::AlignLeft);
    // The axes start at 0 to 1 until a point arrives.
    axisX_->setRange(0, 1);
    axisY_->setRange(0, 1);

    for (TLineSeries* series : chart.Series()) {
        auto* line = new QLineSeries;
        line->setName(QString::fromStdString(series->Name));
        QPen pen(ToQColor(series->SeriesColor));
        pen.setWidth(1);
        line->setPen(pen);
        line->setPointsVisible(series->Pointer.Visible);
        if (series->Pointer.Visible) {  // the pointers are rectangles (psRectangle)
            QImage square(7, 7, QImage::Format_ARGB32);
            square.fill(ToQColor(series->SeriesColor));
            line->setLightMarker(square);
            line->setMarkerSize(square.width());
        }
        line->setPointLabelsVisible(series->Marks.Visible);
        c->addSeries(line);
        line->attachAxis(axisX_);
        line->attachAxis(axisY_);
        lines_.push_back({series, line});
        // The hook captures a copy of the entry rather than a reference into lines_, because
        // adding later series can move the vector's elements.
        const Line entry = lines_.back();
        series->OnPointsChanged = [this, entry](int index) { PointsChanged(entry, index); };
        for (int i = 0; i < series->Count(); ++i) PointsChanged(entry, i);
    }
}

ChartView::~ChartView() {
    for (const Line& l : lines_) l.series->OnPointsChanged = nullptr;
}

void ChartView::PointsChanged(const Line& entry, int index) {
    const TLineSeries& s = *entry.series;
    QLineSeries* line = entry.line;
    // The short path is taken only when exactly one point was appended at the end. For example,
    // with 4 points drawn and index 4 of a 5-point series, that point is appended and the axes
    // only grow.
    if (index >= 0 && index == s.Count() - 1 && line->count() == index) {
        const TChartPoint& p = s.Point(index);
        const QPointF at = Plotted(s, p);
        line->append(at);
        line->setPointConfiguration(index, QXYSeries::PointConfiguration::Color, ToQColor(p.Color));
        Extend(at.x(), at.y());
    } else {  // inserted before the end, or cleared: lay the points out again
        QList<QPointF> points;
        for (int i = 0; i < s.Count(); ++i) points.append(Plotted(s, s.Point(i)));
        // Per-point colours are keyed by index, so they are cleared before the replace and set
        // again for every point.
        line->clearPointsConfiguration();
        line->replace(points);
        for (int i = 0; i < s.Count(); ++i)
            line->setPointConfiguration(i, QXYSeries::PointConfiguration::Color, ToQColor(s.Point(i).Color));
        // Refit rather than Extend, because a removed or moved point may have set a bound, and
        // Extend can only widen the range.
        Refit();
    }
}

QPointF ChartView::Plotted(const TLineSeries& series, const TChartPoint& point) {
    return QPointF(point.X * series.XValues.Multiplier, point.Y * series.YValues.Multiplier);
}

void ChartView::Refit() {
    // Marking the range empty makes the first point seen set all four bounds.
    empty_ = true;
    for (const Line& l : lines_)
        for (int i = 0; i < l.series->Count(); ++i) {
            const QPointF at = Plotted(*l.series, l.series->Point(i));
            Extend(at.x(), at.y());
        }
    if (empty_) {
        axisX_->setRange(0, 1);
        axisY_->setRange(0, 1);
    }
}

void ChartView::Extend(double x, double y) {
    if (empty_) {
        // For example, Extend(2, 5) on an empty range gives an X axis of 1 to 3 and a Y axis of 4
        // to 6.
        minX_ = maxX_ = x;
        minY_ = maxY_ = y;
        empty_ = false;
    } else {
        minX_ = std::min(minX_, x);
        maxX_ = std::max(maxX_, x);
        minY_ = std::min(minY_, y);
        maxY_ = std::max(maxY_, y);
    }
    // A single value still gets an axis one unit either side of it.
    axisX_->setRange(minX_ < maxX_ ? minX_ : minX_ - 1, minX_ < maxX_ ? maxX_ : maxX_ + 1);
    axisY_->setRange(minY_ < maxY_ ? minY_ : minY_ - 1, minY_ < maxY_ ? maxY_ : maxY_ + 1);
}

// ---- button -----------------------------------------------------------------

ButtonView::ButtonView(TButton& button, const TextDecoder& decoder, QWidget* parent)
    : QPushButton(decoder.Decode(button.Caption), parent) {
    // The click runs through RunEvent, so an exception from Click is shown in a box and never
    // reaches Qt's event loop. The lambda holds the button by reference, so the component must
    // outlive this view.
    connect(this, &QPushButton::clicked, this, [&button] {
        Application->RunEvent([&button] { button.Click(); });
    });
}

// ---- form window ------------------------------------------------------------

FormWindow::FormWindow(TForm& form) : form_(form) {
    setObjectName(QString::fromStdString(form.Name));
}

void FormWindow::AddControl(TControl& control, QWidget* view) {
    view->setObjectName(QString::fromStdString(control.Name));
    controls_.emplace_back(&control, view);
    // Arrange places every control again, in creation order, so earlier aligned controls claim
    // their space first.
    Arrange();
}

void FormWindow::SetTabOrder() {
    std::vector<std::pair<TControl*, QWidget*>> order = controls_;
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        // A negative TabOrder sorts last. stable_sort keeps creation order among equal ranks, so
        // TabOrders 1, -1, 0 give the order: third, first, second.
        const auto rank = [](const TControl* c) { return c->TabOrder < 0 ? INT_MAX : c->TabOrder; };
        return rank(a.first) < rank(b.first);
    });
    // Chaining neighbouring pairs gives Qt the whole focus sequence.
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1].second, order[i].second);
}

void FormWindow::Arrange() {
    // What aligned controls leave free, taken from the outside in, in the order
    // the controls were created.
    QRect free(0, 0, width(), height());
    for (auto& [control, view] : controls_) {
        QRect place(control->Left, control->Top, control->Width, control->Height);
        switch (control->Align) {
        case alTop:
            place = QRect(free.left(), free.top(), free.width(), control->Height);
            free.setTop(free.top() + control->Height);
            break;
        case alBottom:
            // QRect's bottom is inclusive: for free = (0, 0, 400, 300) bottom() is 299, so an
            // alBottom control 20 high starts at y 280.
            place = QRect(free.left(), free.bottom() + 1 - control->Height, free.width(), control->Height);
            free.setBottom(free.bottom() - control->Height);
            break;
        case alLeft:
            place = QRect(free.left(), free.top(), control->Width, free.height());
            free.setLeft(free.left() + control->Width);
            break;
        case alRight:
            place = QRect(free.right() + 1 - control->Width, free.top(), control->Width, free.height());
            free.setRight(free.right() - control->Width);
            break;
        case alClient:
            // alClient takes whatever is left without shrinking free, so any control aligned after
            // it overlaps it.
            place = free;
            break;
        // The control keeps its own Left, Top, Width and Height.
        case alNone:
            break;
        }
        view->setGeometry(place);
        // The geometry used is written back, so the component sees the size it actually has on
        // screen.
        control->Left = place.left();
        control->Top = place.top();
        control->Width = place.width();
        control->Height = place.height();
    }
}

void FormWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Arrange();
}

void FormWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Only the main form's window ends the event loop; Run then calls Finish to tear everything
    // down.
    if (Application->MainForm() == &form_) QApplication::quit();
}

}  // namespace platform
