#pragma once

// Machine-readable output (CSV and TSV tables, the rows copied to the
// clipboard, kestrix-cli's tables) carries plain numbers, so that a
// spreadsheet reads them as numbers: no thousands separator, a combat
// rating without trailing zeros, titles without the sort mark.

#include "list/columns.h"

#include <QString>

class CKestrixView;

// A number as the list shows it made plain: "1'234" -> "1234",
// "1'685'267'503.1300" -> "1685267503.13", "100.0000" -> "100". A text that
// is no number ("2.17.x", "nan") comes back as it is. Changes `shown` in
// place: no copy of a string nobody shares.
QString PlainNumberText(QString shown);

// The text of one cell of the view in machine-readable output.
QString PlainCellText(const CKestrixView &view, int row, int column);

// A spreadsheet opening a CSV or TSV file runs a cell that begins with
// '=', '+', '-' or '@' (or a tab or carriage return before one) as a
// formula: a player named "=cmd|' /C calc'!A0" would run a program. Such a
// text cell gets a leading apostrophe, the usual mark of a text; a number
// ("-17", "-1234.5") stays as it is.
bool NeedsFormulaGuard(QStringView text);
QString SpreadsheetText(QString text);
