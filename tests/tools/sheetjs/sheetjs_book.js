// Prints every sheet of a workbook as SheetJS reads it: "SHEET<TAB>name",
// then "row<TAB>col<TAB>type<TAB>shown" per cell (type SheetJS's t: s text,
// n number, b boolean, d date; shown the text it formats, JSON-quoted) and
// "WIDTH<TAB>col<TAB>characters" per column width it read;
// "ERROR<TAB>message" when SheetJS refuses the file.
const XLSX = require("xlsx");

let book;
try {
  book = XLSX.readFile(process.argv[2], { cellDates: true, cellStyles: true });
} catch (error) {
  console.log("ERROR\t" + String(error.message).split("\n")[0]);
  process.exit(0);
}
for (const name of book.SheetNames) {
  console.log(`SHEET\t${name}`);
  const sheet = book.Sheets[name];
  for (const address of Object.keys(sheet)) {
    if (address[0] === "!") continue;
    const { r, c } = XLSX.utils.decode_cell(address);
    const cell = sheet[address];
    if (cell.t === "z") continue;
    const shown = cell.w !== undefined ? cell.w : String(cell.v);
    console.log(`${r}\t${c}\t${cell.t}\t${JSON.stringify(shown)}`);
  }
  (sheet["!cols"] || []).forEach((col, c) => {
    if (col && col.wch !== undefined) console.log(`WIDTH\t${c}\t${col.wch}`);
  });
}
