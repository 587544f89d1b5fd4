#pragma once

#include "export/tableexport.h"

class CKestrixView;

// The rows a table export walks: all of the view's, or a chosen few.
class TableRows
{
public:
    TableRows(const CKestrixView &view, const TableSelection &selection);

    int Count() const;
    int ViewRow(int i) const;
    int Columns() const { return m_columns; }
    // Columns described as numbers and right-aligned ones hold numbers; any
    // other does when every text in it is a number.
    bool IsNumericColumn(int column) const;

private:
    const CKestrixView &m_view;
    const std::vector<int> &m_rows;
    int m_columns;
};

// The Excel writer (xlsxexport.cpp), once EnableXlsxExport() has set it.
using XlsxFileWriter = bool (*)(const CKestrixView &view, const QString &path, const TableSelection &selection,
                                QString *error, int *shortened);
void SetXlsxFileWriter(XlsxFileWriter writer);
bool WriteXlsxFile(const CKestrixView &view, const QString &path, const TableSelection &selection,
                   QString *error, int *shortened);

// A cell text as Excel takes it: control characters other than tab and
// line breaks (a NUL would end the text) become U+FFFD, and a text over
// Excel's 32,767 characters is cut to end with "…". `shortened` tells
// whether it was cut.
QString ExcelCellText(const QString &text, bool *shortened);
