// The program's window: a line chart of the sample points across the top, the
// same points in a grid below it, and a button that saves the grid as a
// worksheet file.
#pragma once

#include "platform/Chart.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Grids.h"
#include "platform/StdCtrls.h"

class TForm1 : public platform::TForm {
public:  // components made from the form resource, in its order
    platform::TChart* Chart1 = nullptr;
    platform::TLineSeries* Series1 = nullptr;
    platform::TStringGrid* StringGrid1 = nullptr;
    platform::TButton* Button2 = nullptr;
    platform::TSaveDialog* SaveDialog1 = nullptr;

    // Fills the grid and the chart with the points (i, i), i = 0..100.
    void FormCreate(platform::TObject* Sender);
    // Asks for a file name and saves the grid there as a worksheet.
    void Button2Click(platform::TObject* Sender);

    TForm1();
};

extern TForm1* Form1;
