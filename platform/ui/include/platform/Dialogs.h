// TSaveDialog: the system's save-file dialog (Qt's own, not the desktop's, so
// that it behaves the same everywhere and can be driven by tests).
#pragma once

#include <vector>

#include "platform/Controls.h"

namespace platform {

struct TSaveDialogOptions {
    bool OverwritePrompt = false;  // ask before choosing an existing file
    bool HideReadOnly = true;      // no read-only check box (there is none here)
    bool EnableSizing = true;      // the dialog can be resized
};

class TSaveDialog : public TComponent {
public:
    String DefaultExt;  // added to a chosen name that has no extension
    String FileName;    // the initial name; after Execute, the chosen path
    // "Description|pattern;pattern|Description|pattern". Patterns match
    // regardless of letter case.
    String Filter;
    String InitialDir;  // empty: the current folder
    String Title;       // empty: the toolkit's default caption
    TSaveDialogOptions Options;

    // Shows the dialog modally; true when the user confirmed a name.
    bool Execute();
};

// Qt name filters for a dialog filter: "Excel Files|*.XLS" gives
// "Excel Files (*.XLS *.xls)".
std::vector<String> QtNameFilters(const String& filter);

}  // namespace platform
