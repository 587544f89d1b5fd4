#pragma once

#include "model/filterrecord.h"
#include "reports/exportoptions.h"

#include <QByteArray>
#include <QString>

#include <vector>

class CKestrixDoc;

// A small map with a hostile name, a name longer than the text columns, a
// player without cells or alliance, cells on two lands, five colour groups
// and fixed URL templates and map time.
QString FixtureCsvText();
void FillFixtureDocument(CKestrixDoc &doc);

// One golden case: the list state (as a preset), the report options, and
// the page URL template when the case needs another one.
struct GoldenCase
{
    const char *name; // folder under tests/data/reports
    CQVMFilter preset;
    ExportOptions options;
    const char16_t *pageUrl = nullptr;
};
const std::vector<GoldenCase> &GoldenCases();

// The expected report of a case: the stored file (UTF-8, LF, a final LF)
// with every line break as CR LF and no final one.
QString ExpectedReport(const QString &caseName, int format);
