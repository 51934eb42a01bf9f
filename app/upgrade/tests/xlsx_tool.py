#!/usr/bin/env python3
"""Makes and reads .xlsx files for the workbook tests, with openpyxl (the
reader of record: what it reads is what a spreadsheet user sees) and with
zipfile for files openpyxl would not write.

  xlsx_tool.py dump PATH         prints the workbook as JSON: openpyxl's
                                 version, the active sheet's index and, per
                                 sheet, its name, its
                                 cells [row, column, type, value] (type as
                                 openpyxl gives it: "s", "n", "b", "f"),
                                 bold and centred per cell, column widths
  xlsx_tool.py make PATH SPEC    SPEC (JSON): {"sheets": [{"name", "cells":
                                 [[row, column, value], ...], "merge": [...],
                                 "inline": [[row, column, text], ...]}],
                                 "active": n}; texts are stored as shared
                                 strings, "inline" cells as inline strings
  xlsx_tool.py raw PATH SPEC     SPEC (JSON): {"entries": {name: text},
                                 "padded": {name: bytes}} zipped as they are;
                                 a "padded" entry is that many blanks
  xlsx_tool.py serve             the commands above one by one, each a line
                                 of input (a JSON list of the arguments),
                                 each answered with a line of JSON: {"ok",
                                 "out" (what the command printed), "error"};
                                 ends at the end of its input. One
                                 interpreter for a whole test program: its
                                 start with openpyxl costs more processor
                                 time than most commands do
"""
import contextlib
import io
import json
import re
import sys
import traceback
import zipfile


def dump(path):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    out = {"active": wb.worksheets.index(wb.active), "sheets": [], "openpyxl": openpyxl.__version__}
    for ws in wb.worksheets:
        cells = []
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                value = c.value
                if not isinstance(value, (str, int, float, bool)):
                    value = str(value)
                cells.append({"row": c.row, "column": c.column, "type": c.data_type, "value": value,
                              "bold": bool(c.font and c.font.b),
                              "centred": c.alignment is not None and c.alignment.horizontal == "center"})
        widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
        out["sheets"].append({"name": ws.title, "cells": cells, "widths": widths})
    print(json.dumps(out))


def make(path, spec):
    import openpyxl
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for s in spec["sheets"]:
        ws = wb.create_sheet(s["name"])
        for r, c, v in s.get("cells", []):
            ws.cell(row=r, column=c, value=v)
        for r, c, v in s.get("inline", []):
            ws.cell(row=r, column=c, value=v)
        for rng in s.get("merge", []):
            ws.merge_cells(rng)
    wb.active = spec.get("active", 0)
    wb.save(path)
    shared_strings(path, {i: {openpyxl.utils.get_column_letter(c) + str(r) for r, c, _ in s.get("inline", [])}
                          for i, s in enumerate(spec["sheets"])})


def shared_strings(path, keep_inline):
    """Stores the texts of the file as shared strings, as spreadsheet
    programs do (this openpyxl writes inline strings), except the cells of
    keep_inline: sheet index -> set of references."""
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    if "xl/sharedStrings.xml" in parts:
        return
    texts = []

    def to_shared(match):
        ref, attributes, text = match.group(1), match.group(2), match.group(3)
        if ref in keep:
            return match.group(0)
        texts.append(text)
        return '<c r="%s"%s t="s"><v>%d</v></c>' % (ref, attributes, len(texts) - 1)

    for index, keep in keep_inline.items():
        name = "xl/worksheets/sheet%d.xml" % (index + 1)
        xml = parts[name].decode("utf-8")
        xml = re.sub(r'<c r="([A-Z]+[0-9]+)"([^>]*?) t="inlineStr"><is><t>([^<]*)</t></is></c>', to_shared, xml)
        parts[name] = xml.encode("utf-8")
    items = "".join("<si><t>%s</t></si>" % t for t in texts)
    parts["xl/sharedStrings.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
        % (len(texts), len(texts), items)).encode("utf-8")
    rels = parts["xl/_rels/workbook.xml.rels"].decode("utf-8")
    rels = rels.replace("</Relationships>",
                        '<Relationship Id="rIdShared" Target="/xl/sharedStrings.xml" Type="http://schemas.'
                        'openxmlformats.org/officeDocument/2006/relationships/sharedStrings"/></Relationships>')
    parts["xl/_rels/workbook.xml.rels"] = rels.encode("utf-8")
    types = parts["[Content_Types].xml"].decode("utf-8")
    types = types.replace("</Types>",
                          '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-'
                          'officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    parts["[Content_Types].xml"] = types.encode("utf-8")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in parts.items():
            z.writestr(n, data)


def raw(path, spec):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in spec.get("entries", {}).items():
            z.writestr(name, text)
        for name, size in spec.get("padded", {}).items():
            z.writestr(name, b" " * size)


def command(args):
    name, path = args[0], args[1]
    if name == "dump":
        dump(path)
    elif name == "make":
        make(path, json.loads(args[2]))
    elif name == "raw":
        raw(path, json.loads(args[2]))
    else:
        sys.exit("unknown command " + name)


def serve():
    for line in sys.stdin.buffer:
        printed = io.StringIO()
        answer = {"ok": True, "out": "", "error": ""}
        try:
            with contextlib.redirect_stdout(printed):
                command(json.loads(line))
        except BaseException:  # a failed command (sys.exit among them) is answered, not fatal
            answer["ok"] = False
            answer["error"] = traceback.format_exc()
        answer["out"] = printed.getvalue()
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


def main():
    if sys.argv[1:] == ["serve"]:
        serve()
    else:
        command(sys.argv[1:])


if __name__ == "__main__":
    main()
