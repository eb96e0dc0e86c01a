#include "app/StepTimes.h"

#include "core/EventLog.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

QString entryText(qint64 builtMs, qint64 shownMs, qint64 paintedMs)
{
    return QStringLiteral("Step from the login to the main window: built in %1 ms, loaded and shown at %2 ms, "
                          "first painted at %3 ms.")
        .arg(builtMs)
        .arg(shownMs)
        .arg(paintedMs);
}

// Watches the window for its first paint. The children are painted and the
// whole flushed to the screen in the same pass, so the entry is written
// from the event loop's next turn, and the watcher goes.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, QElapsedTimer clock, qint64 builtMs, qint64 shownMs)
        : QObject(window), m_clock(clock), m_builtMs(builtMs), m_shownMs(shownMs)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == parent() && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [this] {
                EventLog::write(entryText(m_builtMs, m_shownMs, m_clock.elapsed()));
                deleteLater();
            });
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_builtMs;
    qint64 m_shownMs;
    bool m_painted = false;
};

} // namespace

StepTimes::StepTimes() : m_enabled(qEnvironmentVariable("EXCISE_STEP_TIMES") == QLatin1String("1"))
{
    if (m_enabled)
        m_clock.start();
}

void StepTimes::built()
{
    if (m_enabled)
        m_builtMs = m_clock.elapsed();
}

void StepTimes::shown(QWidget* window)
{
    if (m_enabled)
        new FirstPaint(window, m_clock, m_builtMs, m_clock.elapsed());
}
