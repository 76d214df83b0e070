// Prints every sheet of a workbook as SheetJS reads it, in the book's order:
// "SHEET<TAB>name" (JSON-quoted), then "row<TAB>col<TAB>type<TAB>shown<TAB>format<TAB>value"
// per cell, type being SheetJS's t (s text, n number, b boolean, d date, z a
// blank cell with a style), shown the text it formats (its w), format its
// number format (its z) and value its v as JavaScript's String() gives it (a
// date as its wall-clock time, "2024-02-29T00:00:00.000": SheetJS makes a
// date in the local time zone; "" when it has none), the three JSON-quoted; "WIDTH<TAB>col<TAB>width" for each column that has
// one, in 1/256 of a character; "ERROR<TAB>message" when SheetJS refuses the file.
const XLSX = require("xlsx");

// A Date's local fields as ISO-8601 without a zone.
function wallClock(d) {
  const two = (n) => String(n).padStart(2, "0");
  return `${String(d.getFullYear()).padStart(4, "0")}-${two(d.getMonth() + 1)}-${two(d.getDate())}T` +
         `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.` +
         String(d.getMilliseconds()).padStart(3, "0");
}

let book;
try {
  book = XLSX.readFile(process.argv[2], { cellDates: true, cellStyles: true });
} catch (error) {
  console.log("ERROR\t" + String(error.message).split("\n")[0]);
  process.exit(0);
}
for (const name of book.SheetNames) {
  const sheet = book.Sheets[name];
  console.log(`SHEET\t${JSON.stringify(name)}`);
  for (const address of Object.keys(sheet)) {
    if (address[0] === "!") continue;
    const { r, c } = XLSX.utils.decode_cell(address);
    const cell = sheet[address];
    const shown = cell.w !== undefined ? cell.w : cell.v === undefined ? "" : String(cell.v);
    const value = cell.v === undefined ? "" : cell.v instanceof Date ? wallClock(cell.v) : String(cell.v);
    console.log(`${r}\t${c}\t${cell.t}\t${JSON.stringify(shown)}\t${JSON.stringify(cell.z || "")}\t` +
                JSON.stringify(value));
  }
  (sheet["!cols"] || []).forEach((col, c) => {
    if (col && col.width !== undefined) console.log(`WIDTH\t${c}\t${Math.round(col.width * 256)}`);
  });
}
