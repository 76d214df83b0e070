// Prints every sheet of a workbook as SheetJS reads it, in the book's order:
// "SHEET<TAB>name" (JSON-quoted), then "row<TAB>col<TAB>type<TAB>shown<TAB>format"
// per cell, type being SheetJS's t (s text, n number, b boolean, d date, z a
// blank cell with a style), shown the text it formats and format its number
// format (both JSON-quoted); "WIDTH<TAB>col<TAB>width" for each column that has
// one, in 1/256 of a character; "ERROR<TAB>message" when SheetJS refuses the file.
const XLSX = require("xlsx");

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
    console.log(`${r}\t${c}\t${cell.t}\t${JSON.stringify(shown)}\t${JSON.stringify(cell.z || "")}`);
  }
  (sheet["!cols"] || []).forEach((col, c) => {
    if (col && col.width !== undefined) console.log(`WIDTH\t${c}\t${Math.round(col.width * 256)}`);
  });
}
