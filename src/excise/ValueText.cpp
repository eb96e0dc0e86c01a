#include "excise/ValueText.h"

#include <QMetaType>

QString dateTimeText(const QDateTime& value)
{
    const QString time =
        value.time().toString(value.time().msec() != 0 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    if (value.time() == QTime(0, 0))
        return value.date().toString(Qt::ISODate);
    if (value.date() == QDate(1900, 1, 1))
        return time;
    return value.date().toString(Qt::ISODate) + QLatin1Char(' ') + time;
}

QString valueText(const QVariant& v, bool quoted)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDateTime:
        return dateTimeText(v.toDateTime());
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    // Integers straight to digits, as toString gives them, without its
    // general conversion: a large table's cells are mostly numbers.
    case QMetaType::Int:
        return QString::number(*static_cast<const int*>(v.constData()));
    case QMetaType::LongLong:
        return QString::number(*static_cast<const qlonglong*>(v.constData()));
    case QMetaType::QString: {
        // A text without a quote in it (nearly every one) is quoted in one
        // step, without a copy to search and replace in.
        const QString& text = *static_cast<const QString*>(v.constData());
        if (!quoted)
            return text;
        if (text.contains(QLatin1Char('\'')))
            return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''"))
                   + QLatin1Char('\'');
        QString out;
        out.reserve(text.size() + 2);
        out.append(QLatin1Char('\'')).append(text).append(QLatin1Char('\''));
        return out;
    }
    case QMetaType::QByteArray:
        if (quoted)
            return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
        return v.toString();
    default:
        return v.toString();
    }
}

bool isWhole(const QVariant& v, int type, qint64* n)
{
    switch (type) {
    case QMetaType::Int:
        *n = *static_cast<const int*>(v.constData());
        return true;
    case QMetaType::LongLong:
        *n = *static_cast<const qlonglong*>(v.constData());
        return true;
    case QMetaType::Bool:
        *n = *static_cast<const bool*>(v.constData()) ? 1 : 0;
        return true;
    default:
        return false;
    }
}
