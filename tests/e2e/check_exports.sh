#!/usr/bin/env bash
# A binary's dynamic symbol table lists exactly the public names it should:
# each one of the API list, and nothing else.
#   check_exports.sh BINARY API_LIST [NAMESPACE]
# With NAMESPACE (the program), only the list's names of that namespace are
# expected; without it (the library), all of them.
set -u
binary=$1 list=$2 namespace=${3:-}
exported=$(nm -DC --defined-only "$binary" | sed 's/^[0-9a-f]* [A-Za-z] //' | LC_ALL=C sort -u)
expected=$(grep -v '^#' "$list" | LC_ALL=C sort -u)
if [ -n "$namespace" ]; then
  expected=$(grep -E "^((typeinfo|typeinfo name|vtable) for )?$namespace::" <<<"$expected")
fi
missing=$(LC_ALL=C comm -13 <(echo "$exported") <(echo "$expected"))
extra=$(LC_ALL=C comm -23 <(echo "$exported") <(echo "$expected"))
status=0
if [ -n "$missing" ]; then echo "public but not exported:"; echo "$missing"; status=1; fi
if [ -n "$extra" ]; then echo "exported but not public:"; echo "$extra"; status=1; fi
[ $status -eq 0 ] && echo "export table of $(basename "$binary"): $(wc -l <<<"$exported") names, the public API exactly"
exit $status
