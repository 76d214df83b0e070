// Prints a workbook's links and filters as SheetJS reads them, one a line,
// as links_filter_dump.py does: "LINK<TAB>sheet<TAB>cell<TAB>target" for
// each cell with a link (its l.Target), "FILTER<TAB>sheet<TAB>range" for a
// sheet's !autofilter; "ERROR<TAB>message" when SheetJS refuses the file.
const XLSX = require("xlsx");

let book;
try {
  book = XLSX.readFile(process.argv[2]);
} catch (error) {
  console.log("ERROR\t" + String(error.message).split("\n")[0]);
  process.exit(0);
}
book.SheetNames.forEach((name, index) => {
  const sheet = book.Sheets[name];
  const links = [];
  for (const address of Object.keys(sheet)) {
    if (address[0] === "!" || !sheet[address].l) continue;
    const { r, c } = XLSX.utils.decode_cell(address);
    links.push([r, c, address, sheet[address].l.Target]);
  }
  links.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  for (const [, , address, target] of links) console.log(`LINK\t${index}\t${address}\t${target}`);
  if (sheet["!autofilter"]) console.log(`FILTER\t${index}\t${sheet["!autofilter"].ref}`);
});
