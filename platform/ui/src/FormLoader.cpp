// Applies a form resource to a form: creates each component by its class name,
// sets its properties by name, binds event names to the form's handlers and
// the form's fields to the components, then shows the components on screen.
//
// A component class is known by one registration (ComponentClasses): its
// name, how its state is made, its settings, and its view. A setting the
// views cannot show is accepted only with the one value that they do show.
#include <QWidget>

#include <climits>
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

// Turns a parsed form resource into a live form. Load checks that the root object's class matches
// the form, applies the form's own settings, then builds each child component depth-first,
// recording its class name in the form so that parent checks and drawing can find it later. Every
// property goes through a per-class table of setters, whose lambdas call the loader's value
// readers; a reader that cannot take a value throws an Exception naming the source and line, so
// loading stops at the first error. Once all components exist, BindFields fills the form's
// declared fields and Realise puts the window and the views on screen; only then does OnCreate
// run.
class FormLoader;

namespace {

// Sets one property of a T; the loader gives the values and the messages.
template <typename T>
using Setter = std::function<void(FormLoader&, T&, const TResourceProperty&)>;
// Keyed by the property name exactly as the resource writes it, dots included (for example
// "Font.Color"), so a nested property is one flat entry.
template <typename T>
using Setters = std::map<String, Setter<T>>;

// One component class, as the loader knows it.
struct ComponentClass {
    // Compared exactly with the resource's class name, so letter case matters.
    String name;
    // Makes the component's state only; the view, if any, is made later by show.
    std::function<std::unique_ptr<TComponent>()> create;
    // Sets one property; false when the class has none of that name.
    std::function<bool(FormLoader&, TComponent&, const TResourceProperty&)> set;
    // The class of component this one must sit in (empty: the form itself),
    // and how it joins it.
    String parentClass;
    // Called only for a component that sits inside another, after the child's own properties and
    // children are done.
    std::function<void(TComponent& parent, TComponent& child)> attach;
    // Puts it on the form's window; none for components with no view.
    std::function<void(FormWindow&, TComponent&, const TextDecoder&)> show;
};

// Built once, on first use, and shared by Create and Realise.
const std::vector<ComponentClass>& ComponentClasses();

}  // namespace

class FormLoader {
public:
    // Keeps references only: the form and the source text must outlive the loader, which
    // LoadResourceText ensures by using a temporary.
    FormLoader(TForm& form, const String& source) : form_(form), source_(source) {}

    void Load(const TResourceObject& root) {
        // A resource written for another form class is refused before anything on the form
        // changes.
        if (root.className != form_.className_)
            Fail(root.line, "the resource describes a " + root.className + ", not a " + form_.className_);
        form_.Name = root.name;
        // Made once on the first Load and reused by every later form.
        static const Setters<TForm> formSetters = FormSettings();
        for (const TResourceProperty& p : root.properties)
            if (!Apply(form_, formSetters, p))
                Fail(p.line, "property " + p.name + " does not exist in " + form_.Name + " (" + form_.className_ + ")");
        // A null parent marks a top-level child, which may only be a class with no required
        // parent.
        for (const TResourceObject& child : root.children) Create(child, nullptr);
        BindFields();
        // Fields are bound before Realise and OnCreate, so a missing or mistyped component is
        // reported before anything is shown and before any handler runs.
        Realise();
        // Runs last, so the handler sees bound fields and views that already exist.
        if (form_.OnCreate) form_.OnCreate(&form_);
    }

    // ---- values: each refuses, naming the line, what it cannot take -------------

    [[noreturn]] void Fail(int line, const String& what) const {
        throw Exception(source_ + ", line " + std::to_string(line) + ": " + what);
    }
    [[noreturn]] void BadValue(const TResourceProperty& p, const String& expected) const {
        Fail(p.line, "property " + p.name + " takes " + expected + ", not " + DescribeValue(p.value));
    }

    // An integer that fits the field it is for: min .. max.
    int Int(const TResourceProperty& p, std::int64_t min = INT_MIN, std::int64_t max = INT_MAX) const {
        if (p.value.kind != TResourceValue::Integer) BadValue(p, "an integer");
        // The check is made on the 64-bit value before the cast, so a value beyond int is refused
        // rather than wrapped; Width -5 gives "takes an integer from 0 to 2147483647, not -5".
        if (p.value.integer < min || p.value.integer > max)
            BadValue(p, "an integer from " + std::to_string(min) + " to " + std::to_string(max));
        return static_cast<int>(p.value.integer);
    }
    double Number(const TResourceProperty& p) const {
        if (p.value.kind != TResourceValue::Integer && p.value.kind != TResourceValue::Number)
            BadValue(p, "a number");
        // An integer is accepted as a number as well as a real value.
        return p.value.number;
    }
    bool Bool(const TResourceProperty& p) const {
        // Only the identifiers True and False, with this exact case, are taken; a string or "true"
        // is refused.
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
        // The list in the message follows the map's key order, which is alphabetical: an unknown
        // Align gives "one of alBottom, alClient, alLeft, alNone, alRight, alTop".
        for (const auto& [name, value] : names) expected += (expected.empty() ? "" : ", ") + name;
        BadValue(p, "one of " + expected);
    }
    TColor Color(const TResourceProperty& p) const {
        // A literal colour must fit in 24 bits, 0 to 16777215; anything else must be one of the
        // names below.
        if (p.value.kind == TResourceValue::Integer) return static_cast<TColor>(Int(p, 0, 0xFFFFFF));
        static const std::map<String, TColor> names = {
            {"clBlack", clBlack}, {"clRed", clRed},     {"clGreen", clGreen},         {"clBlue", clBlue},
            {"clWhite", clWhite}, {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText},
        };
        return Enum(p, names);
    }
    // The members of a set value, each checked against the names it may hold.
    std::vector<String> Members(const TResourceProperty& p, const std::vector<String>& allowed) const {
        // allowed must not be empty, since its first name is used in the message.
        if (p.value.kind != TResourceValue::Set) BadValue(p, "a set such as [" + allowed.front() + "]");
        for (const String& m : p.value.items)
            if (std::find(allowed.begin(), allowed.end(), m) == allowed.end())
                Fail(p.line, m + " is not a member of " + p.name);
        // The members come back as written, duplicates kept; callers only ask whether a name is
        // present with Has.
        return p.value.items;
    }
    static bool Has(const std::vector<String>& members, const char* name) {
        return std::find(members.begin(), members.end(), name) != members.end();
    }
    // A setting the views do not show: only the value they show is taken.
    void Only(const TResourceProperty& p, const String& shown) const {
        // Compares the value's written form, so PixelsPerInch = 120 is refused while 96 passes;
        // the value itself is never stored.
        if (DescribeValue(p.value) != shown) BadValue(p, "only " + shown + " (the one value shown)");
    }

    TNotifyEvent Handler(const TResourceProperty& p) const {
        if (p.value.kind != TResourceValue::Ident) BadValue(p, "the name of a handler");
        // Handlers are looked up by the name the form class declared, and the function is copied
        // into the event.
        const auto it = form_.handlers_.find(p.value.text);
        if (it == form_.handlers_.end())
            Fail(p.line, "handler " + p.value.text + " not found in " + form_.className_);
        return it->second;
    }

    template <typename T>
    bool Apply(T& target, const Setters<T>& setters, const TResourceProperty& p) {
        const auto it = setters.find(p.name);
        // A false result lets the caller report the property as unknown for its class, with the
        // line.
        if (it == setters.end()) return false;
        it->second(*this, target, p);
        return true;
    }

private:
    // ---- settings by class --------------------------------------------------------

    static Setters<TForm> FormSettings();

    void Create(const TResourceObject& o, TComponent* parent) {
        const auto& classes = ComponentClasses();
        const auto known = std::find_if(classes.begin(), classes.end(),
                                        [&](const ComponentClass& c) { return c.name == o.className; });
        if (known == classes.end()) Fail(o.line, "class " + o.className + " not found");
        const ComponentClass& kind = *known;
        // The parent's class comes from the map filled when the parent was created, which always
        // happens before its children.
        const String parentClass = parent ? form_.componentClasses_[parent] : String();
        // Covers both a child the parent cannot hold and a child that needs no parent placed
        // inside one.
        if (parent && kind.parentClass != parentClass) Fail(o.line, parent->Name + " cannot hold " + o.name);
        if (!parent && !kind.parentClass.empty())
            Fail(o.line, "a " + o.className + " belongs inside a " + kind.parentClass);
        // Names must be unique across the whole form, not just among siblings, because fields and
        // lookups find components by name alone.
        if (form_.FindComponent(o.name)) Fail(o.line, "a component named " + o.name + " exists already");

        std::unique_ptr<TComponent> made = kind.create();
        TComponent& component = *made;
        component.Name = o.name;
        // The component is recorded and stored before its properties and children, so components_
        // lists a parent before its children, in resource order.
        form_.componentClasses_[&component] = o.className;
        form_.components_.push_back(std::move(made));
        for (const TResourceProperty& p : o.properties)
            if (!kind.set(*this, component, p))
                Fail(p.line, "property " + p.name + " does not exist in " + o.name + " (" + o.className + ")");
        for (const TResourceObject& child : o.children) Create(child, &component);
        // Attaching happens after the child is fully set up, so a series joins its chart with its
        // colours and values already applied.
        if (parent) kind.attach(*parent, component);
    }

    void BindFields() {
        // fields_ is a map, so fields are bound in name order; the first missing or mismatched one
        // throws, with no line because a field is declared in code, not in the resource.
        for (const auto& [name, bind] : form_.fields_) {
            TComponent* component = form_.FindComponent(name);
            if (!component) throw Exception(source_ + ": component " + name + " of " + form_.className_ + " is missing");
            // The binder stores a cast pointer and returns false when the component is not of the
            // field's type.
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
        // Width and Height hold the outer size, so the client area loses the frame: Width 400 and
        // Height 300 give a 392 by 266 window, never below zero.
        window.resize(std::max(0, form_.Width - TForm::FrameWidth), std::max(0, form_.Height - TForm::FrameHeight));
        const auto& classes = ComponentClasses();
        for (const auto& component : form_.components_) {
            const String& className = form_.componentClasses_[component.get()];
            // Classes without a view, such as series and dialogs, have no show and are skipped
            // here.
            for (const ComponentClass& kind : classes)
                if (kind.name == className && kind.show) kind.show(window, *component, decoder);
        }
        // Called once every control has been added.
        window.SetTabOrder();
    }

    TForm& form_;
    // A reference, tied to the string the caller passed.
    const String& source_;
};

namespace {

// Left, Top, Width and Height, for forms and controls alike.
template <typename T>
void AddPlacement(Setters<T>& s) {
    s["Left"] = [](FormLoader& l, T& c, const TResourceProperty& p) { c.Left = l.Int(p); };
    s["Top"] = [](FormLoader& l, T& c, const TResourceProperty& p) { c.Top = l.Int(p); };
    // Sizes must be zero or more; Left and Top may be negative.
    s["Width"] = [](FormLoader& l, T& c, const TResourceProperty& p) { c.Width = l.Int(p, 0); };
    s["Height"] = [](FormLoader& l, T& c, const TResourceProperty& p) { c.Height = l.Int(p, 0); };
}

template <typename T>
void AddControlSettings(Setters<T>& s) {
    AddPlacement(s);
    // A negative tab position is refused.
    s["TabOrder"] = [](FormLoader& l, T& c, const TResourceProperty& p) { c.TabOrder = l.Int(p, 0); };
    s["Align"] = [](FormLoader& l, T& c, const TResourceProperty& p) {
        c.Align = l.Enum<TAlign>(p, {{"alNone", alNone}, {"alTop", alTop}, {"alBottom", alBottom},
                                       {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient}});
    };
}

Setters<TChart> ChartSettings() {
    Setters<TChart> s;
    AddControlSettings(s);
    s["Color"] = [](FormLoader& l, TChart& c, const TResourceProperty& p) { c.Color = l.Color(p); };
    s["View3D"] = [](FormLoader& l, TChart& c, const TResourceProperty& p) {
        // Any other value is refused, since only a flat chart is drawn.
        l.Only(p, "False");  // the chart is drawn flat
        c.View3D = false;
    };
    s["BackWall.Brush.Color"] = [](FormLoader& l, TChart& c, const TResourceProperty& p) { c.BackWallBrush.Color = l.Color(p); };
    s["BackWall.Brush.Style"] = [](FormLoader& l, TChart& c, const TResourceProperty& p) {
        // bsClear makes the back wall transparent; bsSolid fills it.
        c.BackWallBrush.Clear = l.Enum<bool>(p, {{"bsClear", true}, {"bsSolid", false}});
    };
    s["Title.Text.Strings"] = [](FormLoader& l, TChart& c, const TResourceProperty& p) {
        if (p.value.kind != TResourceValue::List) l.BadValue(p, "a list of strings");
        // Cleared first, so the property replaces any earlier title lines instead of adding to
        // them.
        c.TitleText.clear();
        for (const TResourceValue& line : p.value.list) {
            if (line.kind != TResourceValue::Text) l.BadValue(p, "a list of strings");
            c.TitleText.push_back(line.text);
        }
    };
    return s;
}

Setters<TLineSeries> SeriesSettings() {
    Setters<TLineSeries> s;
    s["SeriesColor"] = [](FormLoader& l, TLineSeries& series, const TResourceProperty& p) { series.SeriesColor = l.Color(p); };
    s["Marks.Visible"] = [](FormLoader& l, TLineSeries& series, const TResourceProperty& p) { series.Marks.Visible = l.Bool(p); };
    s["Marks.ArrowLength"] = [](FormLoader& l, TLineSeries&, const TResourceProperty& p) { l.Only(p, "8"); };
    s["Pointer.Visible"] = [](FormLoader& l, TLineSeries& series, const TResourceProperty& p) { series.Pointer.Visible = l.Bool(p); };
    s["Pointer.InflateMargins"] = [](FormLoader& l, TLineSeries&, const TResourceProperty& p) { l.Only(p, "True"); };
    s["Pointer.Style"] = [](FormLoader& l, TLineSeries&, const TResourceProperty& p) { l.Only(p, "psRectangle"); };
    for (const char* axis : {"XValues", "YValues"}) {
        // The first letter picks which value list the settings below address; each lambda captures
        // that choice through list.
        const bool x = axis[0] == 'X';
        auto list = [x](TLineSeries& line) -> TChartValueList& { return x ? line.XValues : line.YValues; };
        const String prefix = String(axis) + ".";
        s[prefix + "Name"] = [list](FormLoader& l, TLineSeries& series, const TResourceProperty& p) { list(series).Name = l.Text(p); };
        s[prefix + "Multiplier"] = [list](FormLoader& l, TLineSeries& series, const TResourceProperty& p) {
            list(series).Multiplier = l.Number(p);
        };
        s[prefix + "DateTime"] = [](FormLoader& l, TLineSeries&, const TResourceProperty& p) { l.Only(p, "False"); };
        // Only the X values may set an order; the Y values accept loNone alone.
        if (x) {
            s[prefix + "Order"] = [](FormLoader& l, TLineSeries& series, const TResourceProperty& p) {
                series.XValues.Order = l.Enum<TChartListOrder>(
                    p, {{"loNone", loNone}, {"loAscending", loAscending}, {"loDescending", loDescending}});
            };
        } else {
            s[prefix + "Order"] = [](FormLoader& l, TLineSeries&, const TResourceProperty& p) { l.Only(p, "loNone"); };
        }
    }
    return s;
}

Setters<TStringGrid> GridSettings() {
    Setters<TStringGrid> s;
    AddControlSettings(s);
    // Counts go through the grid's setters rather than fields, and must be zero or more.
    s["ColCount"] = [](FormLoader& l, TStringGrid& g, const TResourceProperty& p) { g.SetColCount(l.Int(p, 0)); };
    s["RowCount"] = [](FormLoader& l, TStringGrid& g, const TResourceProperty& p) { g.SetRowCount(l.Int(p, 0)); };
    // The view shows at most one fixed row and column, as its headers.
    s["FixedCols"] = [](FormLoader& l, TStringGrid& g, const TResourceProperty& p) { g.FixedCols = l.Int(p, 0, 1); };
    // Limited to 0 or 1, matching the single header row and column the view draws.
    s["FixedRows"] = [](FormLoader& l, TStringGrid& g, const TResourceProperty& p) { g.FixedRows = l.Int(p, 0, 1); };
    s["DefaultColWidth"] = [](FormLoader& l, TStringGrid& g, const TResourceProperty& p) { g.DefaultColWidth = l.Int(p, 0); };
    s["DefaultRowHeight"] = [](FormLoader& l, TStringGrid& g, const TResourceProperty& p) { g.DefaultRowHeight = l.Int(p, 0); };
    // The Options rule: [goFixedVertLine, goFixedHorzLine, goVertLine] is refused because
    // goHorzLine is missing, while the two fixed lines alone pass.
    s["Options"] = [](FormLoader& l, TStringGrid& g, const TResourceProperty& p) {
        const auto m = l.Members(p, {"goFixedVertLine", "goFixedHorzLine", "goVertLine", "goHorzLine",
                                     "goRangeSelect", "goEditing"});
        // The headers always have their lines, and the cells both kinds or none.
        if (!l.Has(m, "goFixedVertLine") || !l.Has(m, "goFixedHorzLine") ||
            l.Has(m, "goVertLine") != l.Has(m, "goHorzLine"))
            l.BadValue(p, "goFixedVertLine and goFixedHorzLine, with both goVertLine and goHorzLine or neither");
        // The header lines are always set, as the check above demands them.
        g.Options = {true, true, l.Has(m, "goVertLine"), l.Has(m, "goHorzLine"), l.Has(m, "goRangeSelect"),
                     l.Has(m, "goEditing")};
    };
    return s;
}

Setters<TButton> ButtonSettings() {
    Setters<TButton> s;
    AddControlSettings(s);
    s["Caption"] = [](FormLoader& l, TButton& b, const TResourceProperty& p) { b.Caption = l.Text(p); };
    // The handler must already be declared by the form class, or loading fails at this line.
    s["OnClick"] = [](FormLoader& l, TButton& b, const TResourceProperty& p) { b.OnClick = l.Handler(p); };
    return s;
}

Setters<TSaveDialog> DialogSettings() {
    Setters<TSaveDialog> s;
    s["DefaultExt"] = [](FormLoader& l, TSaveDialog& d, const TResourceProperty& p) { d.DefaultExt = l.Text(p); };
    s["FileName"] = [](FormLoader& l, TSaveDialog& d, const TResourceProperty& p) { d.FileName = l.Text(p); };
    s["Filter"] = [](FormLoader& l, TSaveDialog& d, const TResourceProperty& p) { d.Filter = l.Text(p); };
    s["InitialDir"] = [](FormLoader& l, TSaveDialog& d, const TResourceProperty& p) { d.InitialDir = l.Text(p); };
    s["Title"] = [](FormLoader& l, TSaveDialog& d, const TResourceProperty& p) { d.Title = l.Text(p); };
    // Where the designer drew it; a dialog has no place on the form.
    s["Left"] = [](FormLoader& l, TSaveDialog&, const TResourceProperty& p) { l.Int(p); };
    s["Top"] = [](FormLoader& l, TSaveDialog&, const TResourceProperty& p) { l.Int(p); };
    s["Options"] = [](FormLoader& l, TSaveDialog& d, const TResourceProperty& p) {
        const auto m = l.Members(p, {"ofOverwritePrompt", "ofHideReadOnly", "ofEnableSizing"});
        // A flag missing from the set is false, so an Options line that leaves out ofHideReadOnly
        // turns off a field that defaults to true.
        d.Options = {l.Has(m, "ofOverwritePrompt"), l.Has(m, "ofHideReadOnly"), l.Has(m, "ofEnableSizing")};
    };
    return s;
}

// The registration of one class: T's state, its settings, and (for a
// control) its view.
template <typename T, typename View = void>
ComponentClass Register(const char* name, Setters<T> (*settings)()) {
    ComponentClass c;
    c.name = name;
    c.create = [] { return std::make_unique<T>(); };
    // The table is built once per registration and shared, so copies of the ComponentClass use the
    // same setters.
    auto table = std::make_shared<const Setters<T>>(settings());
    c.set = [table](FormLoader& loader, TComponent& component, const TResourceProperty& p) {
        // The downcast relies on the component having been made by this registration's create.
        return loader.Apply(static_cast<T&>(component), *table, p);
    };
    if constexpr (!std::is_void_v<View>) {
        // With no View type, show stays empty and the class gets no view.
        c.show = [](FormWindow& window, TComponent& component, const TextDecoder& decoder) {
            T& control = static_cast<T&>(component);
            // The view is made from the component's state and given to the window together with
            // the control.
            window.AddControl(control, new View(control, decoder, &window));
        };
    }
    return c;
}

const std::vector<ComponentClass>& ComponentClasses() {
    static const std::vector<ComponentClass> classes = [] {
        std::vector<ComponentClass> all;
        all.push_back(Register<TChart, ChartView>("TChart", ChartSettings));
        // Series are the only class that needs a parent: they belong inside a TChart and join it
        // through AddSeries.
        ComponentClass series = Register<TLineSeries>("TLineSeries", SeriesSettings);
        series.parentClass = "TChart";
        series.attach = [](TComponent& chart, TComponent& line) {
            static_cast<TChart&>(chart).AddSeries(static_cast<TLineSeries&>(line));
        };
        all.push_back(series);
        all.push_back(Register<TStringGrid, GridView>("TStringGrid", GridSettings));
        all.push_back(Register<TButton, ButtonView>("TButton", ButtonSettings));
        all.push_back(Register<TSaveDialog>("TSaveDialog", DialogSettings));
        return all;
    }();
    return classes;
}

}  // namespace

Setters<TForm> FormLoader::FormSettings() {
    Setters<TForm> s;
    AddPlacement(s);
    s["ClientWidth"] = [](FormLoader& l, TForm& f, const TResourceProperty& p) {
        // The upper bound keeps the added frame from overflowing int: ClientWidth 392 gives Width
        // 400; whichever of Width and ClientWidth comes later in the resource wins.
        f.Width = l.Int(p, 0, INT_MAX - TForm::FrameWidth) + TForm::FrameWidth;
    };
    s["ClientHeight"] = [](FormLoader& l, TForm& f, const TResourceProperty& p) {
        f.Height = l.Int(p, 0, INT_MAX - TForm::FrameHeight) + TForm::FrameHeight;
    };
    s["Caption"] = [](FormLoader& l, TForm& f, const TResourceProperty& p) { f.Caption = l.Text(p); };
    s["Color"] = [](FormLoader& l, TForm& f, const TResourceProperty& p) { f.Color = l.Color(p); };
    // The form's texts are read in its class's code page, whatever the font says.
    s["Font.Charset"] = [](FormLoader& l, TForm&, const TResourceProperty& p) { l.Only(p, "DEFAULT_CHARSET"); };
    s["Font.Color"] = [](FormLoader& l, TForm& f, const TResourceProperty& p) { f.Font.Color = l.Color(p); };
    s["Font.Height"] = [](FormLoader& l, TForm& f, const TResourceProperty& p) { f.Font.Height = l.Int(p); };
    s["Font.Name"] = [](FormLoader& l, TForm& f, const TResourceProperty& p) { f.Font.Name = l.Text(p); };
    s["Font.Style"] = [](FormLoader& l, TForm& f, const TResourceProperty& p) {
        const auto m = l.Members(p, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
        // Each style flag is true only when its name appears in the set.
        f.Font.Style = {l.Has(m, "fsBold"), l.Has(m, "fsItalic"), l.Has(m, "fsUnderline"), l.Has(m, "fsStrikeOut")};
    };
    // The designer's screen: sizes are taken as they are, not scaled from it.
    s["PixelsPerInch"] = [](FormLoader& l, TForm&, const TResourceProperty& p) { l.Only(p, "96"); };
    // Like PixelsPerInch, this is checked against the one value the layout assumes and then
    // discarded.
    s["TextHeight"] = [](FormLoader& l, TForm&, const TResourceProperty& p) { l.Only(p, "13"); };
    s["OnCreate"] = [](FormLoader& l, TForm& f, const TResourceProperty& p) { f.OnCreate = l.Handler(p); };
    return s;
}

void TForm::LoadResourceText(const String& text, const String& source) {
    // Parse errors are raised before the loader touches the form.
    FormLoader(*this, source).Load(ParseFormResource(text, source));
}

}  // namespace platform
