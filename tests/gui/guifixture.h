#pragma once

#include "common/fakeprompt.h"
#include "list/commandids.h"
#include "gui/filterbarwidget.h"
#include "gui/listmodel.h"
#include "gui/listview.h"
#include "gui/mainframe.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

// Eight players on all four lands, two alliances sharing a prefix, a player
// without an alliance, Latin and Cyrillic names.
inline QByteArray FixtureCsv()
{
    // Windows-1251 bytes, as the game exports them.
    const QString text = u"1;Bob;a,b;1.1.1,2.1.2;[ABC];;5000;100.5\n"
                         u"2;Alice;;1.1.2;[ABC];;12000;99.9999\n"
                         u"3;Вася;;3.2.1;[Рать];;1000000;5000.25\n"
                         u"4;Zed;;4.1.1;[];;999999;1\n"
                         u"5;Carol;;1.2.6,4.2.3;[ABCD];;700;7.125\n"
                         u"6;Dave;;2.1.1;[ABCD];;300;3\n"
                         u"7;Петя;;4.1.6;[Рать];;450;0.5\n"
                         u"8;Eve;;1.3.1;[ABC];;80;0\n"_s;
    QByteArray bytes;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            bytes.append(char(u));
        else if (u >= 0x410 && u <= 0x44F) // А..я
            bytes.append(char(0xC0 + (u - 0x410)));
        else
            bytes.append('?');
    }
    return bytes;
}

// Waits until the window's worker has read the map or document it was
// reading (the window takes it over on the way).
inline bool WaitForLoad(const CMainFrame &frame, int timeoutMs = 120000)
{
    return QTest::qWaitFor([&frame] { return frame.RunningLoad() == nullptr; }, timeoutMs);
}

// Opens as the menu and the recent files do, and waits for the worker: how it ended.
inline CMainFrame::OpenResult OpenAndWait(CMainFrame &frame, const QString &path)
{
    auto ended = std::make_shared<std::optional<CMainFrame::OpenResult>>();
    const CMainFrame::OpenResult started =
        frame.OpenDocument(path, [ended](CMainFrame::OpenResult result) { *ended = result; });
    if (started != CMainFrame::OpenResult::Loading)
        return started;
    if (!QTest::qWaitFor([&ended] { return ended->has_value(); }, 120000))
        return CMainFrame::OpenResult::Loading;
    return **ended;
}

// A shown, active main window with a fake prompt and a scratch folder.
struct Window
{
    FakePrompt prompt;
    QTemporaryDir dir;
    std::unique_ptr<CMainFrame> frame;

    Window()
    {
        frame = std::make_unique<CMainFrame>(&prompt);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        if (!QTest::qWaitForWindowActive(frame.get()))
            qWarning("window not active");
    }

    FilterBarWidget *Bar() const { return frame->FilterBar(); }
    // The caption as the window system shows it ("[*]" resolved).
    QString Caption() const { return frame->windowHandle()->title(); }
    ListTableView *List() const { return frame->ListView(); }
    QAbstractItemModel *Model() const { return frame->ListView()->model(); }

    QString WriteFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }

    // "Сервис" / "Загрузить карту из csv" with the file picked in the dialog.
    void LoadMap(const QByteArray &csv = FixtureCsv())
    {
        prompt.openFileNames.enqueue(WriteFile(u"map.csv"_s, csv));
        frame->Action(Cmd::MapFromCsv)->trigger();
        WaitForLoad(*frame);
    }
    CMainFrame::OpenResult Open(const QString &path) const { return OpenAndWait(*frame, path); }

    // What the table shows.
    QString Cell(int row, int column) const { return Model()->index(row, column).data().toString(); }
    QStringList Column(int column) const
    {
        QStringList out;
        for (int r = 0; r < Model()->rowCount(); ++r)
            out << Cell(r, column);
        return out;
    }
    QStringList Titles() const
    {
        QStringList out;
        for (int c = 0; c < Model()->columnCount(); ++c)
            out << Model()->headerData(c, Qt::Horizontal).toString();
        return out;
    }

    // Picks an item of a drop-down list with the keyboard.
    static void Choose(QComboBox *combo, int index)
    {
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
    }

    QPoint CellCenter(int row, int column) const
    {
        List()->scrollTo(Model()->index(row, column));
        return List()->visualRect(Model()->index(row, column)).center();
    }
    void ClickCell(int row, int column, Qt::KeyboardModifiers mods = {}) const
    {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, mods, CellCenter(row, column));
    }
    void DoubleClickCell(int row, int column, Qt::KeyboardModifiers mods = {}) const
    {
        const QPoint at = CellCenter(row, column);
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, mods, at);
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, mods, at);
    }
    void ClickHeader(int column) const
    {
        QHeaderView *header = List()->horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    // A key pressed wherever the focus is.
    static void Press(QWidget *focus, int key, Qt::KeyboardModifiers mods = {})
    {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key(key), mods);
    }
};
