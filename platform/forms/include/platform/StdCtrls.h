// TButton: a push button with a caption and a click handler.
#pragma once

#include "platform/Controls.h"

namespace platform {

class TButton : public TControl {
public:
    String Caption;  // 8-bit text in the form's code page
    TNotifyEvent OnClick;
    // Runs the click handler, as a press of the button does.
    void Click() {
        if (OnClick) OnClick(this);
    }
};

}  // namespace platform
