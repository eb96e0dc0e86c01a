#include "core/SecretText.h"

namespace {

// Written through a volatile pointer, so that the stores are not dropped as
// dead right before the memory is freed.
void overwrite(void* data, qsizetype bytes)
{
    volatile char* p = static_cast<char*>(data);
    for (qsizetype i = 0; i < bytes; ++i)
        p[i] = 0;
}

} // namespace

void wipeSecret(QString& text)
{
    if (text.isDetached())
        overwrite(text.data(), text.size() * qsizetype(sizeof(QChar)));
    text = QString();
}

void wipeSecret(QByteArray& bytes)
{
    if (bytes.isDetached())
        overwrite(bytes.data(), bytes.size());
    bytes = QByteArray();
}
