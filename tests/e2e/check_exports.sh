#!/usr/bin/env bash
# The executable's dynamic symbol table lists the worksheet module's public
# operations by name, and nothing that is not the module's.
set -u
exe=$1
symbols=$(nm -DC --defined-only "$exe" | sed 's/^[0-9a-f]* [A-Za-z] //')
status=0
for name in \
  'xlsfile::SetCellAtribut(' \
  'xlsfile::StringGridToXLS(' \
  'xlsfile::DataSetToXLS(' \
  'xlsfile::TXLSWriter::TXLSWriter(' \
  'xlsfile::TXLSWriter::~TXLSWriter()' \
  'xlsfile::TXLSWriter::WriteWord(' \
  'xlsfile::TXLSWriter::WriteBOF()' \
  'xlsfile::TXLSWriter::WriteDimension()' \
  'xlsfile::TXLSWriter::CellWord(' \
  'xlsfile::TXLSWriter::CellDouble(' \
  'xlsfile::TXLSWriter::CellStr(' \
  'xlsfile::TXLSWriter::WriteEOF()' \
  'xlsfile::TXLSWriter::WriteField('; do
  if ! grep -qF -- "$name" <<<"$symbols"; then
    echo "missing from the export table: $name"
    status=1
  fi
done
others=$(grep -v 'xlsfile::' <<<"$symbols" | grep -v '^$' || true)
if [ -n "$others" ]; then
  echo "exported but not the worksheet module's:"
  echo "$others"
  status=1
fi
[ $status -eq 0 ] && echo "export table: $(wc -l <<<"$symbols") symbols, all of the worksheet module"
exit $status
