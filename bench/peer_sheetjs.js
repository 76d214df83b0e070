// A benchmark peer, run and timed only: SheetJS (the npm package the tests
// read with, in tests/tools/sheetjs) writes the benchmark's short table as a
// BIFF8 workbook, the rows built first as plain arrays. Prints the seconds the
// writing took (the sheet made from the arrays and the file written), after
// the arrays were made.
//
//   node peer_sheetjs.js RECORDS OUT
"use strict";
const path = require("path");
const XLSX = require(path.join(__dirname, "..", "tests", "tools", "sheetjs", "node_modules", "xlsx"));

const records = Number(process.argv[2]), out = process.argv[3];
// The same values as the benchmark's SQLite table: integer, real, text, twice.
const rows = [["a", "b", "c", "d", "e", "f"]];
for (let r = 0; r < records; ++r)
    rows.push([r % 60000, r * 0.5, "item " + r, r % 60000, r * 0.5, "item " + r]);

const start = process.hrtime.bigint();
const book = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), "Sheet1");
XLSX.writeFile(book, out, {bookType: "biff8"});
console.log((Number(process.hrtime.bigint() - start) / 1e9).toFixed(6));
