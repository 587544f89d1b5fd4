#!/usr/bin/env python3
"""Reads the first sheet of an .xlsx with nothing but zipfile and an XML
parser, and prints what a spreadsheet would show: one line per cell
(reference, type, value, fill colour, number format), then the frozen pane
and the column widths. The table-export test compares these lines."""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}


def text_of(node):
    # A spreadsheet reads "_xHHHH_" as the character it codes.
    text = "".join(t.text or "" for t in node.iter("{%s}t" % NS["m"]))
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def main(path):
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            raise SystemExit("damaged zip member")
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        styles = ET.fromstring(z.read("xl/styles.xml"))
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            sst = ET.fromstring(z.read("xl/sharedStrings.xml"))
            shared = [text_of(si) for si in sst.findall("m:si", NS)]

    fills = []
    for fill in styles.find("m:fills", NS).findall("m:fill", NS):
        fg = fill.find("m:patternFill/m:fgColor", NS)
        fills.append(fg.get("rgb")[-6:] if fg is not None and fg.get("rgb") else "-")
    formats = {0: "General", 1: "0", 2: "0.00", 3: "#,##0", 4: "#,##0.00"}
    formats.update({int(f.get("numFmtId")): f.get("formatCode")
                    for f in styles.findall("m:numFmts/m:numFmt", NS)})
    xfs = []
    for xf in styles.find("m:cellXfs", NS).findall("m:xf", NS):
        fmt_id = int(xf.get("numFmtId", "0"))
        xfs.append((fills[int(xf.get("fillId", "0"))], formats.get(fmt_id, str(fmt_id))))

    for c in sheet.iter("{%s}c" % NS["m"]):
        kind = c.get("t", "n")
        v = c.find("m:v", NS)
        if kind == "inlineStr":
            value = text_of(c.find("m:is", NS))
        elif kind == "s":
            value = shared[int(v.text)]
        else:
            value = v.text if v is not None else ""
        fill, fmt = xfs[int(c.get("s", "0"))]
        print("%s|%s|%s|%s|%s" % (c.get("r"), kind, value, fill, fmt))
    pane = sheet.find("m:sheetViews/m:sheetView/m:pane", NS)
    print("pane|%s|%s" % (pane.get("ySplit"), pane.get("state")) if pane is not None else "pane|none")
    for col in sheet.findall("m:cols/m:col", NS):
        print("col|%s|%.0f" % (col.get("min"), float(col.get("width"))))


if __name__ == "__main__":
    main(sys.argv[1])
