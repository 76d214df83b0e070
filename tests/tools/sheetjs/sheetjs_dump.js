// Prints every cell of a worksheet file's first sheet as SheetJS reads it:
// "row<TAB>col<TAB>type<TAB>shown" per cell, type being SheetJS's t (s text,
// n number, b boolean, d date) and shown the text it formats (JSON-quoted);
// "ERROR<TAB>message" when SheetJS refuses the file.
const XLSX = require("xlsx");

let book;
try {
  book = XLSX.readFile(process.argv[2], { cellDates: true });
} catch (error) {
  console.log("ERROR\t" + String(error.message).split("\n")[0]);
  process.exit(0);
}
const sheet = book.Sheets[book.SheetNames[0]];
for (const address of Object.keys(sheet)) {
  if (address[0] === "!") continue;
  const { r, c } = XLSX.utils.decode_cell(address);
  const cell = sheet[address];
  const shown = cell.w !== undefined ? cell.w : String(cell.v);
  console.log(`${r}\t${c}\t${cell.t}\t${JSON.stringify(shown)}`);
}
