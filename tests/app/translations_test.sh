#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The English translation is whole and up to date: lupdate run over src/
# into a copy of the file changes nothing, and no text is left unfinished,
# empty or without its placeholders.
#   translations_test.sh LUPDATE SOURCE_DIR
set -uo pipefail
lupdate=$1 source=$2
ts=$source/translations/pictorva_en.ts
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; status=1; }
status=0

cp "$ts" "$scratch/fresh.ts"
bash "$source/scripts/update-translations" "$lupdate" "$scratch/fresh.ts" \
  || { echo "FAIL: lupdate"; exit 1; }
diff -u "$ts" "$scratch/fresh.ts" >"$scratch/diff" \
  || fail "translations/pictorva_en.ts is not what the code says (run scripts/update-translations and translate):
$(head -40 "$scratch/diff")"

python3 - "$scratch/fresh.ts" <<'PY' || status=1
import re, sys
import xml.etree.ElementTree as ET
bad = 0
for context in ET.parse(sys.argv[1]).getroot():
    name = context.findtext("name")
    for message in context.iter("message"):
        source = message.findtext("source")
        t = message.find("translation")
        where = f"{name}: {source[:60]!r}"
        if t is None or t.get("type") in ("unfinished", "vanished", "obsolete") or not (t.text or "").strip():
            print(f"FAIL: not translated: {where}")
            bad += 1
            continue
        # Every %1..%9 of the source appears in the translation, and no other.
        if sorted(re.findall(r"%[1-9]", source)) != sorted(re.findall(r"%[1-9]", t.text)):
            print(f"FAIL: placeholders differ: {where} -> {t.text[:60]!r}")
            bad += 1
sys.exit(1 if bad else 0)
PY
[ $status -eq 0 ] && echo "translations ok"
exit $status
