// Applies a form resource to a form: creates each component by its class name,
// sets its properties by name, binds event names to the form's handlers and
// the form's fields to the components, then shows the components on screen.
#include <QWidget>

#include <functional>
#include <map>

#include "TextDecoder.h"
#include "Views.h"
#include "platform/Chart.h"
#include "platform/Dialogs.h"
#include "platform/FormResource.h"
#include "platform/Forms.h"
#include "platform/Grids.h"
#include "platform/StdCtrls.h"

namespace platform {

class FormLoader {
public:
    FormLoader(TForm& form, const String& source) : form_(form), source_(source) {}

    void Load(const TResourceObject& root) {
        if (root.className != form_.className_)
            Fail(root.line, "the resource describes a " + root.className + ", not a " + form_.className_);
        form_.Name = root.name;
        for (const TResourceProperty& p : root.properties) SetFormProperty(p);
        for (const TResourceObject& child : root.children) Create(child, nullptr);
        BindFields();
        Realise();
        if (form_.OnCreate) form_.OnCreate(&form_);
    }

private:
    template <typename T>
    using Setters = std::map<String, std::function<void(T&, const TResourceProperty&)>>;

    [[noreturn]] void Fail(int line, const String& what) const {
        throw Exception(source_ + ", line " + std::to_string(line) + ": " + what);
    }

    // ---- values ---------------------------------------------------------------

    std::int64_t Int(const TResourceProperty& p) const {
        if (p.value.kind != TResourceValue::Integer) BadValue(p, "an integer");
        return p.value.integer;
    }
    double Number(const TResourceProperty& p) const {
        if (p.value.kind != TResourceValue::Integer && p.value.kind != TResourceValue::Number)
            BadValue(p, "a number");
        return p.value.number;
    }
    bool Bool(const TResourceProperty& p) const {
        if (p.value.kind == TResourceValue::Ident && p.value.text == "True") return true;
        if (p.value.kind == TResourceValue::Ident && p.value.text == "False") return false;
        BadValue(p, "True or False");
    }
    const String& Text(const TResourceProperty& p) const {
        if (p.value.kind != TResourceValue::Text) BadValue(p, "a string");
        return p.value.text;
    }
    template <typename E>
    E Enum(const TResourceProperty& p, const std::map<String, E>& names) const {
        if (p.value.kind == TResourceValue::Ident) {
            const auto it = names.find(p.value.text);
            if (it != names.end()) return it->second;
        }
        String expected;
        for (const auto& [name, value] : names) expected += (expected.empty() ? "" : ", ") + name;
        BadValue(p, "one of " + expected);
    }
    TColor Color(const TResourceProperty& p) const {
        if (p.value.kind == TResourceValue::Integer) return static_cast<TColor>(p.value.integer);
        static const std::map<String, TColor> names = {
            {"clBlack", clBlack}, {"clRed", clRed},     {"clGreen", clGreen},         {"clBlue", clBlue},
            {"clWhite", clWhite}, {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText},
        };
        return Enum(p, names);
    }
    // The members of a set value, each checked against the names it may hold.
    std::vector<String> Members(const TResourceProperty& p, const std::vector<String>& allowed) const {
        if (p.value.kind != TResourceValue::Set) BadValue(p, "a set such as [" + allowed.front() + "]");
        for (const String& m : p.value.items)
            if (std::find(allowed.begin(), allowed.end(), m) == allowed.end())
                Fail(p.line, m + " is not a member of " + p.name);
        return p.value.items;
    }
    static bool Has(const std::vector<String>& members, const char* name) {
        return std::find(members.begin(), members.end(), name) != members.end();
    }
    [[noreturn]] void BadValue(const TResourceProperty& p, const String& expected) const {
        Fail(p.line, "property " + p.name + " takes " + expected + ", not " + DescribeValue(p.value));
    }

    TNotifyEvent Handler(const TResourceProperty& p) const {
        if (p.value.kind != TResourceValue::Ident) BadValue(p, "the name of a handler");
        const auto it = form_.handlers_.find(p.value.text);
        if (it == form_.handlers_.end())
            Fail(p.line, "handler " + p.value.text + " not found in " + form_.className_);
        return it->second;
    }

    // ---- properties by class -----------------------------------------------------

    template <typename T>
    void Apply(T& target, const String& what, const Setters<T>& setters, const TResourceProperty& p) {
        const auto it = setters.find(p.name);
        if (it == setters.end()) Fail(p.line, "property " + p.name + " does not exist in " + what);
        it->second(target, p);
    }

    template <typename T>
    void AddControlSetters(Setters<T>& s) {
        s["Left"] = [this](T& c, const TResourceProperty& p) { c.Left = static_cast<int>(Int(p)); };
        s["Top"] = [this](T& c, const TResourceProperty& p) { c.Top = static_cast<int>(Int(p)); };
        s["Width"] = [this](T& c, const TResourceProperty& p) { c.Width = static_cast<int>(Int(p)); };
        s["Height"] = [this](T& c, const TResourceProperty& p) { c.Height = static_cast<int>(Int(p)); };
        s["TabOrder"] = [this](T&, const TResourceProperty& p) { Int(p); };
        s["Align"] = [this](T& c, const TResourceProperty& p) {
            c.Align = Enum<TAlign>(p, {{"alNone", alNone}, {"alTop", alTop}, {"alBottom", alBottom},
                                       {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient}});
        };
    }

    void SetFormProperty(const TResourceProperty& p) {
        if (formSetters_.empty()) formSetters_ = [this] {
            Setters<TForm> s;
            s["Left"] = [this](TForm& f, const TResourceProperty& p) { f.Left = static_cast<int>(Int(p)); };
            s["Top"] = [this](TForm& f, const TResourceProperty& p) { f.Top = static_cast<int>(Int(p)); };
            s["Width"] = [this](TForm& f, const TResourceProperty& p) { f.Width = static_cast<int>(Int(p)); };
            s["Height"] = [this](TForm& f, const TResourceProperty& p) { f.Height = static_cast<int>(Int(p)); };
            s["ClientWidth"] = [this](TForm& f, const TResourceProperty& p) {
                f.Width = static_cast<int>(Int(p)) + TForm::FrameWidth;
            };
            s["ClientHeight"] = [this](TForm& f, const TResourceProperty& p) {
                f.Height = static_cast<int>(Int(p)) + TForm::FrameHeight;
            };
            s["Caption"] = [this](TForm& f, const TResourceProperty& p) { f.Caption = Text(p); };
            s["Color"] = [this](TForm& f, const TResourceProperty& p) { f.Color = Color(p); };
            s["Font.Charset"] = [this](TForm& f, const TResourceProperty& p) {
                f.Font.Charset = Enum<TFontCharset>(p, {{"ANSI_CHARSET", ANSI_CHARSET},
                                                        {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                                        {"GB2312_CHARSET", GB2312_CHARSET}});
            };
            s["Font.Color"] = [this](TForm& f, const TResourceProperty& p) { f.Font.Color = Color(p); };
            s["Font.Height"] = [this](TForm& f, const TResourceProperty& p) { f.Font.Height = static_cast<int>(Int(p)); };
            s["Font.Name"] = [this](TForm& f, const TResourceProperty& p) { f.Font.Name = Text(p); };
            s["Font.Style"] = [this](TForm& f, const TResourceProperty& p) {
                const auto m = Members(p, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
                f.Font.Style = {Has(m, "fsBold"), Has(m, "fsItalic"), Has(m, "fsUnderline"), Has(m, "fsStrikeOut")};
            };
            s["PixelsPerInch"] = [this](TForm& f, const TResourceProperty& p) { f.PixelsPerInch = static_cast<int>(Int(p)); };
            s["TextHeight"] = [this](TForm& f, const TResourceProperty& p) { f.TextHeight = static_cast<int>(Int(p)); };
            s["OnCreate"] = [this](TForm& f, const TResourceProperty& p) { f.OnCreate = Handler(p); };
            return s;
        }();
        Apply(form_, form_.Name + " (" + form_.className_ + ")", formSetters_, p);
    }

    void SetChartProperty(TChart& chart, const String& what, const TResourceProperty& p) {
        if (chartSetters_.empty()) chartSetters_ = [this] {
            Setters<TChart> s;
            AddControlSetters(s);
            s["Color"] = [this](TChart& c, const TResourceProperty& p) { c.Color = Color(p); };
            s["View3D"] = [this](TChart& c, const TResourceProperty& p) { c.View3D = Bool(p); };
            s["BackWall.Brush.Color"] = [this](TChart& c, const TResourceProperty& p) { c.BackWallBrush.Color = Color(p); };
            s["BackWall.Brush.Style"] = [this](TChart& c, const TResourceProperty& p) {
                c.BackWallBrush.Clear = Enum<bool>(p, {{"bsClear", true}, {"bsSolid", false}});
            };
            s["Title.Text.Strings"] = [this](TChart& c, const TResourceProperty& p) {
                if (p.value.kind != TResourceValue::List) BadValue(p, "a list of strings");
                c.TitleText.clear();
                for (const TResourceValue& line : p.value.list) {
                    if (line.kind != TResourceValue::Text) BadValue(p, "a list of strings");
                    c.TitleText.push_back(line.text);
                }
            };
            return s;
        }();
        Apply(chart, what, chartSetters_, p);
    }

    void SetSeriesProperty(TLineSeries& series, const String& what, const TResourceProperty& p) {
        if (seriesSetters_.empty()) seriesSetters_ = [this] {
            Setters<TLineSeries> s;
            const std::map<String, TChartListOrder> orders = {
                {"loNone", loNone}, {"loAscending", loAscending}, {"loDescending", loDescending}};
            s["SeriesColor"] = [this](TLineSeries& l, const TResourceProperty& p) { l.SeriesColor = Color(p); };
            s["Marks.Visible"] = [this](TLineSeries& l, const TResourceProperty& p) { l.Marks.Visible = Bool(p); };
            s["Marks.ArrowLength"] = [this](TLineSeries& l, const TResourceProperty& p) {
                l.Marks.ArrowLength = static_cast<int>(Int(p));
            };
            s["Pointer.Visible"] = [this](TLineSeries& l, const TResourceProperty& p) { l.Pointer.Visible = Bool(p); };
            s["Pointer.InflateMargins"] = [this](TLineSeries& l, const TResourceProperty& p) {
                l.Pointer.InflateMargins = Bool(p);
            };
            s["Pointer.Style"] = [this](TLineSeries& l, const TResourceProperty& p) {
                l.Pointer.Style = Enum<TSeriesPointerStyle>(
                    p, {{"psRectangle", psRectangle}, {"psCircle", psCircle}, {"psTriangle", psTriangle},
                        {"psDiamond", psDiamond}});
            };
            for (const char* axis : {"XValues", "YValues"}) {
                const bool x = axis[0] == 'X';
                auto list = [x](TLineSeries& l) -> TChartValueList& { return x ? l.XValues : l.YValues; };
                const String prefix = String(axis) + ".";
                s[prefix + "Name"] = [this, list](TLineSeries& l, const TResourceProperty& p) { list(l).Name = Text(p); };
                s[prefix + "Multiplier"] = [this, list](TLineSeries& l, const TResourceProperty& p) {
                    list(l).Multiplier = Number(p);
                };
                s[prefix + "DateTime"] = [this, list](TLineSeries& l, const TResourceProperty& p) {
                    list(l).DateTime = Bool(p);
                };
                s[prefix + "Order"] = [this, list, orders](TLineSeries& l, const TResourceProperty& p) {
                    list(l).Order = Enum(p, orders);
                };
            }
            return s;
        }();
        Apply(series, what, seriesSetters_, p);
    }

    void SetGridProperty(TStringGrid& grid, const String& what, const TResourceProperty& p) {
        if (gridSetters_.empty()) gridSetters_ = [this] {
            Setters<TStringGrid> s;
            AddControlSetters(s);
            s["ColCount"] = [this](TStringGrid& g, const TResourceProperty& p) { g.SetColCount(static_cast<int>(Int(p))); };
            s["RowCount"] = [this](TStringGrid& g, const TResourceProperty& p) { g.SetRowCount(static_cast<int>(Int(p))); };
            s["FixedCols"] = [this](TStringGrid& g, const TResourceProperty& p) { g.FixedCols = static_cast<int>(Int(p)); };
            s["FixedRows"] = [this](TStringGrid& g, const TResourceProperty& p) { g.FixedRows = static_cast<int>(Int(p)); };
            s["DefaultColWidth"] = [this](TStringGrid& g, const TResourceProperty& p) {
                g.DefaultColWidth = static_cast<int>(Int(p));
            };
            s["DefaultRowHeight"] = [this](TStringGrid& g, const TResourceProperty& p) {
                g.DefaultRowHeight = static_cast<int>(Int(p));
            };
            s["Options"] = [this](TStringGrid& g, const TResourceProperty& p) {
                const auto m = Members(p, {"goFixedVertLine", "goFixedHorzLine", "goVertLine", "goHorzLine",
                                           "goRangeSelect", "goEditing"});
                g.Options = {Has(m, "goFixedVertLine"), Has(m, "goFixedHorzLine"), Has(m, "goVertLine"),
                             Has(m, "goHorzLine"),      Has(m, "goRangeSelect"),   Has(m, "goEditing")};
            };
            return s;
        }();
        Apply(grid, what, gridSetters_, p);
    }

    void SetButtonProperty(TButton& button, const String& what, const TResourceProperty& p) {
        if (buttonSetters_.empty()) buttonSetters_ = [this] {
            Setters<TButton> s;
            AddControlSetters(s);
            s["Caption"] = [this](TButton& b, const TResourceProperty& p) { b.Caption = Text(p); };
            s["OnClick"] = [this](TButton& b, const TResourceProperty& p) { b.OnClick = Handler(p); };
            return s;
        }();
        Apply(button, what, buttonSetters_, p);
    }

    void SetDialogProperty(TSaveDialog& dialog, const String& what, const TResourceProperty& p) {
        if (dialogSetters_.empty()) dialogSetters_ = [this] {
            Setters<TSaveDialog> s;
            s["DefaultExt"] = [this](TSaveDialog& d, const TResourceProperty& p) { d.DefaultExt = Text(p); };
            s["FileName"] = [this](TSaveDialog& d, const TResourceProperty& p) { d.FileName = Text(p); };
            s["Filter"] = [this](TSaveDialog& d, const TResourceProperty& p) { d.Filter = Text(p); };
            s["InitialDir"] = [this](TSaveDialog& d, const TResourceProperty& p) { d.InitialDir = Text(p); };
            s["Title"] = [this](TSaveDialog& d, const TResourceProperty& p) { d.Title = Text(p); };
            s["Left"] = [this](TSaveDialog&, const TResourceProperty& p) { Int(p); };  // design-time place
            s["Top"] = [this](TSaveDialog&, const TResourceProperty& p) { Int(p); };
            s["Options"] = [this](TSaveDialog& d, const TResourceProperty& p) {
                const auto m = Members(p, {"ofOverwritePrompt", "ofHideReadOnly", "ofEnableSizing"});
                d.Options = {Has(m, "ofOverwritePrompt"), Has(m, "ofHideReadOnly"), Has(m, "ofEnableSizing")};
            };
            return s;
        }();
        Apply(dialog, what, dialogSetters_, p);
    }

    // ---- components ---------------------------------------------------------------

    template <typename T>
    T& Adopt(const TResourceObject& o) {
        if (form_.FindComponent(o.name)) Fail(o.line, "a component named " + o.name + " exists already");
        auto component = std::make_unique<T>();
        T& ref = *component;
        ref.Name = o.name;
        form_.componentClasses_[&ref] = o.className;
        form_.components_.push_back(std::move(component));
        return ref;
    }

    void Create(const TResourceObject& o, TComponent* parent) {
        const String what = o.name + " (" + o.className + ")";
        auto noChildren = [&] {
            if (!o.children.empty())
                Fail(o.children.front().line, o.className + " cannot hold " + o.children.front().name);
        };
        if (parent && o.className != "TLineSeries") Fail(o.line, parent->Name + " cannot hold " + o.name);
        if (o.className == "TChart") {
            TChart& chart = Adopt<TChart>(o);
            for (const auto& p : o.properties) SetChartProperty(chart, what, p);
            for (const auto& child : o.children) Create(child, &chart);
        } else if (o.className == "TLineSeries") {
            auto* chart = dynamic_cast<TChart*>(parent);
            if (!chart) Fail(o.line, "a TLineSeries belongs inside a TChart");
            TLineSeries& series = Adopt<TLineSeries>(o);
            for (const auto& p : o.properties) SetSeriesProperty(series, what, p);
            noChildren();
            chart->AddSeries(series);
        } else if (o.className == "TStringGrid") {
            TStringGrid& grid = Adopt<TStringGrid>(o);
            for (const auto& p : o.properties) SetGridProperty(grid, what, p);
            noChildren();
        } else if (o.className == "TButton") {
            TButton& button = Adopt<TButton>(o);
            for (const auto& p : o.properties) SetButtonProperty(button, what, p);
            noChildren();
        } else if (o.className == "TSaveDialog") {
            TSaveDialog& dialog = Adopt<TSaveDialog>(o);
            for (const auto& p : o.properties) SetDialogProperty(dialog, what, p);
            noChildren();
        } else {
            Fail(o.line, "class " + o.className + " not found");
        }
    }

    void BindFields() {
        for (const auto& [name, bind] : form_.fields_) {
            TComponent* component = form_.FindComponent(name);
            if (!component) throw Exception(source_ + ": component " + name + " of " + form_.className_ + " is missing");
            if (!bind(component))
                throw Exception(source_ + ": component " + name + " is a " + form_.componentClasses_[component] +
                                ", which the field of " + form_.className_ + " cannot hold");
        }
    }

    // Puts the form and its controls on screen (not shown yet).
    void Realise() {
        FormWindow& window = *form_.window_;
        const TextDecoder& decoder = *form_.decoder_;
        window.setWindowTitle(decoder.Decode(form_.Caption));
        window.setFont(ToQFont(form_.Font));
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, ToQColor(form_.Color));
        palette.setColor(QPalette::WindowText, ToQColor(form_.Font.Color));
        window.setPalette(palette);
        window.move(form_.Left, form_.Top);
        window.resize(std::max(0, form_.Width - TForm::FrameWidth), std::max(0, form_.Height - TForm::FrameHeight));
        for (const auto& component : form_.components_) {
            TComponent* c = component.get();
            if (auto* chart = dynamic_cast<TChart*>(c)) {
                window.AddControl(*chart, new ChartView(*chart, decoder, &window));
            } else if (auto* grid = dynamic_cast<TStringGrid*>(c)) {
                window.AddControl(*grid, new GridView(*grid, decoder, &window));
            } else if (auto* button = dynamic_cast<TButton*>(c)) {
                window.AddControl(*button, new ButtonView(*button, decoder, &window));
            }
        }
    }

    TForm& form_;
    const String& source_;
    // Property setters by class, made on first use; they call back into this loader.
    Setters<TForm> formSetters_;
    Setters<TChart> chartSetters_;
    Setters<TLineSeries> seriesSetters_;
    Setters<TStringGrid> gridSetters_;
    Setters<TButton> buttonSetters_;
    Setters<TSaveDialog> dialogSetters_;
};

void TForm::LoadResourceText(const String& text, const String& source) {
    FormLoader(*this, source).Load(ParseFormResource(text, source));
}

}  // namespace platform
