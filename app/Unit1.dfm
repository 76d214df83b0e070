object Form1: TForm1
  Left = 335
  Top = 130
  Width = 436
  Height = 500
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object Chart1: TChart
    Left = 0
    Top = 0
    Width = 428
    Height = 257
    BackWall.Brush.Color = clWhite
    BackWall.Brush.Style = bsClear
    Title.Text.Strings = (
      'TChart')
    View3D = False
    Align = alTop
    object Series1: TLineSeries
      Marks.ArrowLength = 8
      Marks.Visible = False
      SeriesColor = clRed
      Pointer.InflateMargins = True
      Pointer.Style = psRectangle
      Pointer.Visible = False
      XValues.DateTime = False
      XValues.Name = 'X'
      XValues.Multiplier = 1.000000000000000000
      XValues.Order = loAscending
      YValues.DateTime = False
      YValues.Name = 'Y'
      YValues.Multiplier = 1.000000000000000000
      YValues.Order = loNone
    end
  end
  object StringGrid1: TStringGrid
    Left = 0
    Top = 257
    Width = 169
    Height = 209
    Align = alLeft
    ColCount = 2
    RowCount = 110
  end
  object Button2: TButton
    Left = 288
    Top = 400
    Width = 129
    Height = 57
    Caption = #180#230#200#235'Excel File'
    OnClick = Button2Click
  end
  object SaveDialog1: TSaveDialog
    DefaultExt = 'XLS'
    FileName = 'Demo'
    Filter = 'Excel Files|*.XLS'
  end
end
