// Components and controls: the named, placed parts of a window.
#pragma once

#include <functional>

#include "platform/Classes.h"

namespace platform {

// A named part of a form; the form owns it.
class TComponent : public TObject {
public:
    String Name;
};

// How a control follows its parent's size. Top: full width at the top, own
// height; Left: full height of what is left below, own width; None: own place.
enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A control on a form: a place and size in pixels of the form's client area.
class TControl : public TComponent {
public:
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    TAlign Align = alNone;
    // The place in the keyboard focus order; -1: after those that have one,
    // in the order the controls were made.
    int TabOrder = -1;
};

// An event handler: the component that raised the event is the sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace platform
