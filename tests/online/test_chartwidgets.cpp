/*
 * Drives the picture control, the chart panel, the progress dialog and two window commands with
 * real widgets. Painting is checked by grabbing a widget into an image and reading single pixels,
 * which works because the test pictures consist of flat colours. The commands talk to a local HTTP
 * server and return only when the transfer is over, so a cancel has to come from a timer started
 * before the call.
 */
#include "archivefixture.h"
#include "httpfixture.h"
#include "recordingprompt.h"

#include "document/document.h"
#include "gui/online/chartimage.h"
#include "gui/online/downloadprogress.h"
#include "gui/online/onlinecommands.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A picture of 100 x 20: left half red, right half blue.
bool WriteTwoColourPng(const QString &path, QColor left = Qt::red, QColor right = Qt::blue)
{
    QImage image(100, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixelColor(x, y, x < 50 ? left : right);
    // PNG is lossless, so the tests can compare colours exactly.
    return image.save(path, "PNG");
}

// Clicks Cancel of the progress dialog as soon as it shows.
void CancelWhenShown()
{
    // The timer fires inside the event loop that runs while the command is busy. It keeps polling
    // until a visible progress dialog turns up, clicks once and then removes itself; qApp owns it
    // in case that never happens.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QProgressDialog *>(w); dialog && dialog->isVisible()) {
                if (auto *button = dialog->findChild<QPushButton *>()) {
                    button->click();
                    // The timer is in the middle of its own signal here, so it must not be deleted
                    // directly.
                    timer->deleteLater();
                    return;
                }
            }
        }
    });
    timer->start(20);
}

} // namespace

class TestChartWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pictureFillsTheControl();
    void nothingToPaint_data();
    void nothingToPaint();
    void panelShowsLabelAndPicture();
    void progressDialogCancels();
    void mapUpdateInTheWindow();
    void cancelChartFetchInTheWindow();

private:
    QTemporaryDir m_dir;
};

void TestChartWidgets::initTestCase()
{
    qunsetenv("http_proxy");
    qunsetenv("all_proxy");
    QVERIFY(m_dir.isValid());
}

void TestChartWidgets::pictureFillsTheControl()
{
    const QString path = m_dir.filePath(u"chart.png"_s);
    QVERIFY(WriteTwoColourPng(path));
    CQVImage image;
    image.SetChartFile(path);
    // The picture is 5:1 and the control is not: with its proportions kept it would be 240 x 48
    // and leave ten rows bare, which the corner checks would notice.
    image.resize(240, 58);
    QImage shot = image.grab().toImage();
    // Also secures the coordinates below, since a device pixel ratio other than 1 would give a
    // larger image.
    QCOMPARE(shot.size(), QSize(240, 58));
    // Stretched without borders: every corner is painted, the halves meet mid-way.
    QCOMPARE(shot.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(0, 57), QColor(Qt::red));
    // Column 50 of 100 lands at 120 of 240. The samples lie ten pixels to either side, clear of
    // any blending at the seam.
    QCOMPARE(shot.pixelColor(110, 29), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(130, 29), QColor(Qt::blue));
    QCOMPARE(shot.pixelColor(239, 0), QColor(Qt::blue));
    QCOMPARE(shot.pixelColor(239, 57), QColor(Qt::blue));

    // The file is read again on every paint.
    QVERIFY(WriteTwoColourPng(path, Qt::green, Qt::green));
    shot = image.grab().toImage();
    QCOMPARE(shot.pixelColor(200, 29), QColor(Qt::green));
}

void TestChartWidgets::nothingToPaint_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file name at all
    QTest::newRow("no file") << QByteArray();
    // 14 bytes: the eight of the signature and the six of "broken".
    QTest::newRow("damaged picture") << QByteArray("\x89PNG\r\n\x1a\nbroken", 14);
}

void TestChartWidgets::nothingToPaint()
{
    QFETCH(QByteArray, content);
    QString path;
    if (!content.isEmpty()) {
        path = m_dir.filePath(u"broken.png"_s);
        // The file object ends with this block, which flushes and closes the file before the
        // control paints.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QWidget parent;
    // The yellow of the parent shines through wherever the control paints nothing; a filled
    // background or an error mark would cover it.
    parent.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::yellow);
    parent.setPalette(palette);
    auto *image = new CQVImage(&parent);
    image->SetChartFile(path);
    image->setGeometry(0, 0, 100, 40);
    parent.resize(100, 40);
    const QImage shot = parent.grab().toImage();
    QCOMPARE(shot.pixelColor(50, 20), QColor(Qt::yellow));
    QCOMPARE(shot.pixelColor(0, 0), QColor(Qt::yellow));
}

void TestChartWidgets::panelShowsLabelAndPicture()
{
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(u"1;Вася;a;1.1.1;[A];x;10;1\n2;Петя;b;1.1.2;[A];x;20;2\n"_s);
    doc.m_dtMapTime = OleDateTime::FromFields(2024, 1, 2, 3, 4, 5);
    const QString png = m_dir.filePath(u"source.png"_s);
    QVERIFY(WriteTwoColourPng(png));
    QFile f(png);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Index 1 is Петя, the second row. From here on the picture is in the document, and source.png
    // has only served to supply the bytes.
    doc.m_map.m_vecUsers.SetChart(1, f.readAll(), OleDateTime::FromFields(2024, 5, 6, 7, 8, 9));

    QWidget bar;
    auto *label = new QLabel(&bar);
    auto *frame = new QFrame(&bar);
    // The constructor installs the layout in the frame, which then owns it.
    new QVBoxLayout(frame);
    frame->setGeometry(0, 0, 120, 40);

    ShowChartDisplay(doc, u"Петя"_s, label, frame);
    QCOMPARE(label->text(), u"Время обновления карты / графика игрока\n02.01.2024 03:04:05 / 06.05.2024 07:08:09"_s);
    CQVImage *image = ChartImageIn(frame);
    QVERIFY(!image->ChartFile().isEmpty());
    const QImage shot = image->grab().toImage();
    QCOMPARE(shot.pixelColor(1, 1), QColor(Qt::red));

    ShowChartDisplay(doc, u"Вася"_s, label, frame);
    QCOMPARE(label->text(), u"Время обновления карты / графика игрока\n02.01.2024 03:04:05 / -"_s);
    // A second control per call would pile up in the frame as the user moves from player to
    // player.
    QCOMPARE(ChartImageIn(frame), image); // one picture, reused
    QVERIFY(image->ChartFile().isEmpty());
}

void TestChartWidgets::progressDialogCancels()
{
    QWidget window;
    window.show();
    DownloadProgressDialog progress(&window);
    // The dialog is modal as soon as it is constructed, before any progress has been reported.
    QCOMPARE(QApplication::activeModalWidget(), progress.Dialog());
    QCOMPARE(progress.Dialog()->windowModality(), Qt::WindowModal);
    progress.Progress(5 * 1024 * 1024, 10 * 1024 * 1024);
    QVERIFY(progress.Dialog());
    QVERIFY(progress.Dialog()->isVisible());
    // 5 * 1024 * 1024 bytes read as 5,0, so a megabyte is 1024 * 1024 here, written with a decimal
    // comma.
    QVERIFY(progress.Dialog()->labelText().contains(u"5,0 МБ из 10,0 МБ"_s));
    QVERIFY(!progress.Cancelled());
    QPushButton *cancel = progress.Dialog()->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), u"Отмена"_s);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(progress.Cancelled());
    QVERIFY(progress.Dialog()->isVisible()); // up until the operation has stopped
}

void TestChartWidgets::mapUpdateInTheWindow()
{
    LocalHttpServer server;
    QVERIFY(server.Start());
    server.Serve("/map.zip", MakeArchive(ArchiveKind::Zip, {{"map.csv", "1;New;a;1.1.1;[A];x;10;1\r\n", {}}}));
    CKestrixDoc doc;
    doc.m_strUpdateUrl = server.Url(u"/map.zip"_s);
    RecordingPrompt prompt;
    QWidget window;
    QVERIFY(RunMapUpdate(&window, doc, prompt));
    QCOMPARE(prompt.messages, QStringList());
    // Index 0: the player from the archive is the first row of the map that was loaded.
    QCOMPARE(doc.m_map.FindUser(u"New"_s), 0);
}

void TestChartWidgets::cancelChartFetchInTheWindow()
{
    LocalHttpServer server;
    QVERIFY(server.Start());
    // The silent route keeps the fetch waiting, so it is still running when the timer finds the
    // dialog.
    server.SetRoute("/chart", LocalHttpServer::Route{200, {}, {}, LocalHttpServer::Mode::Silent});
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(u"1;Вася;a;1.1.1;[A];x;10;1\n"_s);
    doc.m_strChartUrl = server.Url(u"/chart?n=<user>"_s);
    doc.SetModifiedFlag(false);
    RecordingPrompt prompt;
    QWidget window;
    // Has to come first: RunChartUpdate() does not return before the fetch has ended.
    CancelWhenShown();
    QVERIFY(!RunChartUpdate(&window, doc, u"Вася"_s, prompt));
    // A cancel is the user's own choice and is not reported as a failure.
    QCOMPARE(prompt.messages, QStringList());
    QVERIFY(doc.m_map.m_vecUsers[0].Chart().isEmpty());
    QVERIFY(!doc.IsModified());
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestChartWidgets)
#include "test_chartwidgets.moc"
