// Prints what Apache POI (HSSF, the reader of BIFF8 workbooks) reads of an
// .xls file, sheet by sheet, one fact a line, tab-separated, in UTF-8:
//   SHEET  index  name
//   name!A1  type  value  [format]    every cell: string, number, boolean, blank,
//                                     date (a number in a date format, value
//                                     as yyyy-MM-ddTHH:mm:ss, with its format),
//                                     formula, error; a string's or number's
//                                     format where it is not General
//   WIDTH  name  column  width        every column up to the last cell's, in
//                                     1/256 of a character
//   PANE   name  frozen|split  rows  columns    when the sheet has one
//   BOLD   name!A1  true|false        each cell of the first row: its font bold
//   LINK   index  A1  address         each cell with a link, after the cell
//   FILTER index  A1:C9               a sheet's filter (its _FilterDatabase name)
// Numbers as their shortest decimal digits ("1.5", "-42"); text with \\, \t,
// \n, \r escaped. "ERROR<TAB>message" when POI refuses the file. The dump
// reads the format-neutral interfaces: XlsxPoiDump prints an .xlsx workbook
// (XSSF) through the same lines.
import java.io.File;
import java.io.FileOutputStream;
import java.io.FileDescriptor;
import java.io.PrintStream;
import java.math.BigDecimal;
import java.text.SimpleDateFormat;
import java.util.Calendar;
import java.util.TimeZone;

import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;
import org.apache.poi.ss.usermodel.Cell;
import org.apache.poi.ss.usermodel.DateUtil;
import org.apache.poi.ss.usermodel.Hyperlink;
import org.apache.poi.ss.usermodel.Name;
import org.apache.poi.ss.usermodel.Row;
import org.apache.poi.ss.usermodel.Sheet;
import org.apache.poi.ss.usermodel.Workbook;
import org.apache.poi.ss.util.CellReference;
import org.apache.poi.ss.util.PaneInformation;

public final class PoiDump {
    static String escape(String text) {
        return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r");
    }

    private static String number(double value) {
        if (Double.isNaN(value) || Double.isInfinite(value)) return Double.toString(value);
        String digits = new BigDecimal(Double.toString(value)).stripTrailingZeros().toPlainString();
        return digits.equals("-0") ? "0" : digits;
    }

    private static String date(double value, boolean date1904) {
        Calendar calendar = DateUtil.getJavaCalendarUTC(value, date1904);
        SimpleDateFormat format = new SimpleDateFormat("yyyy-MM-dd'T'HH:mm:ss");
        format.setTimeZone(TimeZone.getTimeZone("UTC"));
        return format.format(calendar.getTime());
    }

    // A format other than General, as a further field ("\t0.00"); "" for General.
    private static String ownFormat(Cell cell) {
        String format = cell.getCellStyle().getDataFormatString();
        return format == null || format.equals("General") ? "" : "\t" + escape(format);
    }

    private static String cellLine(Cell cell, boolean date1904) {
        switch (cell.getCellType()) {
        case STRING:
            return "string\t" + escape(cell.getStringCellValue()) + ownFormat(cell);
        case NUMERIC:
            if (DateUtil.isCellDateFormatted(cell))
                return "date\t" + date(cell.getNumericCellValue(), date1904) + "\t"
                    + escape(cell.getCellStyle().getDataFormatString());
            return "number\t" + number(cell.getNumericCellValue()) + ownFormat(cell);
        case BOOLEAN:
            return "boolean\t" + cell.getBooleanCellValue();
        case BLANK:
            return "blank\t";
        case FORMULA:
            try {
                return "formula\t" + escape(cell.getCellFormula());
            } catch (RuntimeException unparsed) {  // a token this POI does not know
                return "formula\t?";
            }
        case ERROR:
            return "error\t" + cell.getErrorCellValue();
        default:
            return "other\t" + cell.getCellType();
        }
    }

    public static void main(String[] args) throws Exception {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), false, "UTF-8");
        try (HSSFWorkbook book = new HSSFWorkbook(new POIFSFileSystem(new File(args[0]), true))) {
            dump(book, book.getInternalWorkbook().isUsing1904DateWindowing(), out);
        } catch (Exception error) {
            out.println("ERROR\t" + escape(String.valueOf(error.getMessage()).split("\n")[0]));
        }
        out.flush();
    }

    static void dump(Workbook book, boolean date1904, PrintStream out) {
        for (int s = 0; s < book.getNumberOfSheets(); ++s) {
            Sheet sheet = book.getSheetAt(s);
            String name = sheet.getSheetName();
            out.println("SHEET\t" + s + "\t" + escape(name));
            int lastColumn = -1;
            for (int r = sheet.getFirstRowNum(); r <= sheet.getLastRowNum(); ++r) {
                Row row = sheet.getRow(r);
                if (row == null) continue;
                for (int c = Math.max(0, row.getFirstCellNum()); c < row.getLastCellNum(); ++c) {
                    Cell cell = row.getCell(c);
                    if (cell == null) continue;
                    lastColumn = Math.max(lastColumn, c);
                    String address = new CellReference(r, c).formatAsString();
                    out.println(escape(name) + "!" + address + "\t" + cellLine(cell, date1904));
                    Hyperlink link = cell.getHyperlink();
                    if (link != null) out.println("LINK\t" + s + "\t" + address + "\t" + escape(link.getAddress()));
                    if (r == 0) {
                        boolean bold = book.getFontAt(cell.getCellStyle().getFontIndexAsInt()).getBold();
                        out.println("BOLD\t" + escape(name) + "!" + address + "\t" + bold);
                    }
                }
            }
            for (int c = 0; c <= lastColumn; ++c)
                out.println("WIDTH\t" + escape(name) + "\t" + c + "\t" + sheet.getColumnWidth(c));
            // A filter is its sheet's built-in _FilterDatabase name (HSSF) or _xlnm._FilterDatabase (XSSF).
            for (Name defined : book.getAllNames()) {
                String n = defined.getNameName();
                if (defined.getSheetIndex() == s && (n.equals("_FilterDatabase") || n.equals("_xlnm._FilterDatabase"))) {
                    String range = defined.getRefersToFormula();
                    out.println("FILTER\t" + s + "\t" + range.substring(range.lastIndexOf('!') + 1).replace("$", ""));
                }
            }
            PaneInformation pane = sheet.getPaneInformation();
            if (pane != null)
                out.println("PANE\t" + escape(name) + "\t" + (pane.isFreezePane() ? "frozen" : "split") + "\t"
                    + pane.getHorizontalSplitPosition() + "\t" + pane.getVerticalSplitPosition());
        }
    }
}
