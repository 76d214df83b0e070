/*
 * Builds the window: the constructor registers each resource component and handler by name, then
 * loads the form resource. On creation, the grid and chart get the same 101 points. The button
 * writes the grid to the file chosen in the save dialog.
 */
#include "Unit1.h"

#include <string>

#include "XLSFile.h"

TForm1* Form1 = nullptr;

TForm1::TForm1() : TForm("TForm1", "GBK") {  // the resource's texts are simplified Chinese
    DeclareField("Chart1", Chart1);
    DeclareField("Series1", Series1);
    DeclareField("StringGrid1", StringGrid1);
    DeclareField("Button2", Button2);
    DeclareField("SaveDialog1", SaveDialog1);
    DeclareHandler("FormCreate", [this](platform::TObject* Sender) { FormCreate(Sender); });
    DeclareHandler("Button2Click", [this](platform::TObject* Sender) { Button2Click(Sender); });
    LoadFromResource(":/forms/Unit1.dfm");
}

void TForm1::FormCreate(platform::TObject*) {
    int values[101];
    for (int i = 0; i <= 100; ++i) {
        values[i] = i;
        // Point i goes in grid row i + 1, so row 0 is never written here and point 100 lands in
        // row 101.
        StringGrid1->SetCells(0, i + 1, std::to_string(i));
        StringGrid1->SetCells(1, i + 1, std::to_string(values[i]));
        Series1->AddXY(i, values[i], "", platform::RGB(0, 128, 0));
    }
}

void TForm1::Button2Click(platform::TObject*) {
    // If the dialog is cancelled, nothing is written.
    if (SaveDialog1->Execute()) xlsfile::StringGridToXLS(*StringGrid1, SaveDialog1->FileName);
}
