#include "hostaccess/FieldValue.h"

#include "core/ProgramError.h"

#include <QLocale>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

const QDate kZeroDay(1899, 12, 30);
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;

double roundHalfEven(double v)
{
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(saved);
    return r;
}

double textToNumber(const QString& raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty())
        throw ProgramError::typeMismatch();
    bool ok = false;
    double v = QLocale::system().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        throw ProgramError::typeMismatch();
    return v;
}

QDateTime textToDateTime(const QString& raw)
{
    const QString t = raw.trimmed();
    static const char* const formats[] = {
        "yyyyMMdd HH:mm:ss",
        "yyyyMMdd",
        "yyyy-MM-dd HH:mm:ss.zzz",
        "yyyy-MM-dd HH:mm:ss",
        "yyyy-MM-ddTHH:mm:ss.zzz",
        "yyyy-MM-ddTHH:mm:ss",
        "yyyy-MM-dd",
    };
    for (const char* f : formats) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    const QTime timeOnly = QTime::fromString(t, QStringLiteral("H:m:s"));
    if (timeOnly.isValid())
        return QDateTime(kZeroDay, timeOnly);
    const QLocale loc = QLocale::system();
    QDateTime dt = loc.toDateTime(t, QLocale::ShortFormat);
    if (dt.isValid())
        return dt;
    const QDate d = loc.toDate(t, QLocale::ShortFormat);
    if (d.isValid())
        return QDateTime(d, QTime(0, 0));
    throw ProgramError::typeMismatch();
}

QString regionalTimeFormat()
{
    // The long time format without any time-zone field.
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

} // namespace

QDateTime zeroDateTime() { return QDateTime(kZeroDay, QTime(0, 0)); }

QDateTime dateTimeFromDayCount(double days)
{
    if (!std::isfinite(days) || days < -657434.0 || days >= 2958466.0)
        throw ProgramError::overflow();
    // The day part counts whole days from the zero day; the fraction is the
    // time of day, also for days before it.
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    qint64 ms = static_cast<qint64>(std::llround(fraction * kMsPerDay));
    qint64 day = static_cast<qint64>(whole);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += days < 0 ? -1 : 1;
    }
    return QDateTime(kZeroDay.addDays(day), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

double dayCountFromDateTime(const QDateTime& value)
{
    const qint64 day = kZeroDay.daysTo(value.date());
    const double fraction = value.time().msecsSinceStartOfDay() / double(kMsPerDay);
    return day < 0 ? day - fraction : day + fraction;
}

QString regionalDateTimeText(const QDateTime& value)
{
    const QLocale loc = QLocale::system();
    const QString time = loc.toString(value.time(), regionalTimeFormat());
    if (value.date() == kZeroDay)
        return time;
    const QString date = loc.toString(value.date(), QLocale::ShortFormat);
    if (value.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + time;
}

FieldValue FieldValue::fromDatabase(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return FieldValue();
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return integer(value.toBool() ? -1 : 0);
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return integer(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max())) {
            FieldValue f;
            f.m_kind = Kind::Double;
            f.m_double = double(u);
            return f;
        }
        return integer(qint64(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        FieldValue f;
        f.m_kind = Kind::Double;
        f.m_double = value.toDouble();
        return f;
    }
    case QMetaType::QDateTime:
        return dateTime(value.toDateTime());
    case QMetaType::QDate:
        return dateTime(QDateTime(value.toDate(), QTime(0, 0)));
    case QMetaType::QTime:
        return dateTime(QDateTime(kZeroDay, value.toTime()));
    default:
        return text(value.toString());
    }
}

FieldValue FieldValue::integer(qint64 value)
{
    FieldValue f;
    f.m_kind = Kind::Integer;
    f.m_integer = value;
    return f;
}

FieldValue FieldValue::text(const QString& value)
{
    FieldValue f;
    f.m_kind = Kind::Text;
    f.m_text = value;
    return f;
}

FieldValue FieldValue::dateTime(const QDateTime& value)
{
    FieldValue f;
    f.m_kind = Kind::DateTime;
    f.m_dateTime = value;
    return f;
}

QString FieldValue::toText() const
{
    switch (m_kind) {
    case Kind::Null:
        throw ProgramError::invalidUseOfNull();
    case Kind::Integer:
        return QString::number(m_integer);
    case Kind::Double:
        return QLocale::system().toString(m_double, 'g', 15).remove(QLocale::system().groupSeparator());
    case Kind::Text:
        return m_text;
    case Kind::DateTime:
        return regionalDateTimeText(m_dateTime);
    }
    return QString();
}

double FieldValue::toDouble() const
{
    switch (m_kind) {
    case Kind::Null:
        throw ProgramError::invalidUseOfNull();
    case Kind::Integer:
        return double(m_integer);
    case Kind::Double:
        return m_double;
    case Kind::Text:
        return textToNumber(m_text);
    case Kind::DateTime:
        return dayCountFromDateTime(m_dateTime);
    }
    return 0;
}

template <typename T>
T FieldValue::toIntegerOfWidth() const
{
    if (m_kind == Kind::Integer) {
        if (m_integer < std::numeric_limits<T>::min() || m_integer > std::numeric_limits<T>::max())
            throw ProgramError::overflow();
        return T(m_integer);
    }
    // toDouble raises the errors of a NULL and of a text that is no number.
    const double r = roundHalfEven(toDouble());
    if (!std::isfinite(r) || r < static_cast<double>(std::numeric_limits<T>::min())
        || r > static_cast<double>(std::numeric_limits<T>::max()))
        throw ProgramError::overflow();
    return static_cast<T>(r);
}

qint64 FieldValue::toWholeInt64() const
{
    switch (m_kind) {
    case Kind::Null:
        throw ProgramError::invalidUseOfNull();
    case Kind::Integer:
        return m_integer;
    case Kind::DateTime:
        throw ProgramError::typeMismatch();
    case Kind::Text: {
        // Digits are read exactly; only a text in another notation goes
        // through a double (2.0, 1e3).
        bool ok = false;
        const qint64 exact = m_text.trimmed().toLongLong(&ok, 10);
        if (ok)
            return exact;
        break;
    }
    case Kind::Double:
        break;
    }
    const double v = m_kind == Kind::Double ? m_double : textToNumber(m_text);
    if (!std::isfinite(v))
        throw ProgramError::overflow();
    if (v != std::trunc(v))
        throw ProgramError::typeMismatch();
    // -2^63 is the smallest double inside the range, 2^63 the first beyond it.
    if (v < -9223372036854775808.0 || v >= 9223372036854775808.0)
        throw ProgramError::overflow();
    return static_cast<qint64>(v);
}

qint16 FieldValue::toInt16() const { return toIntegerOfWidth<qint16>(); }

qint32 FieldValue::toInt32() const { return toIntegerOfWidth<qint32>(); }

QDateTime FieldValue::toDateTime() const
{
    switch (m_kind) {
    case Kind::Null:
        throw ProgramError::invalidUseOfNull();
    case Kind::Integer:
        return dateTimeFromDayCount(double(m_integer));
    case Kind::Double:
        return dateTimeFromDayCount(m_double);
    case Kind::Text:
        return textToDateTime(m_text);
    case Kind::DateTime:
        return m_dateTime;
    }
    return QDateTime();
}
