#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <functional>

// Answers the modal windows the program raises, one step per window, as a
// user would: each step runs on the next modal window that comes up. A
// window that does not go away after its step (input swallowed somewhere)
// is closed by force after a few seconds and counted in `stuck`, so that a
// lock-up fails the test instead of hanging it.
class ModalDriver : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    QStringList seen; // "ClassName: text" of each window a step ran on
    int stuck = 0;
    bool skipProgress = true; // progress dialogs come and go by themselves

    ModalDriver()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::Poll);
        m_timer.start(20);
    }

    void Then(Step step) { m_steps.append(std::move(step)); }
    bool Done() const { return m_steps.isEmpty(); }

    // The usual steps.
    static Step Press(int key)
    {
        return [key](QWidget *w) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(w, &press);
            QApplication::sendEvent(w, &release);
        };
    }

private:
    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            m_candidate = nullptr;
            return;
        }
        if (skipProgress && qobject_cast<QProgressDialog *>(modal))
            return;
        if (modal == m_last) {
            if (m_acted.elapsed() > 3000) {
                ++stuck;
                modal->hide(); // no close event: whatever ate the keys may eat that too
            }
            return;
        }
        // A window must still be up at the next poll: a dialog that is
        // active only while a box it raised closes is not the next window.
        if (modal != m_candidate) {
            m_candidate = modal;
            return;
        }
        m_candidate = nullptr;
        m_last = modal;
        m_acted.start();
        QString text;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            text = box->text();
        seen.append(QString::fromLatin1(modal->metaObject()->className()) + QStringLiteral(": ") + text);
        if (m_steps.isEmpty())
            return; // not expected: closed by force once overdue
        // The step may open a modal window of its own: run it outside this poll.
        QTimer::singleShot(0, modal, [step = m_steps.takeFirst(), modal] { step(modal); });
    }

    QTimer m_timer;
    QList<Step> m_steps;
    QPointer<QWidget> m_last;
    QPointer<QWidget> m_candidate;
    QElapsedTimer m_acted;
};
