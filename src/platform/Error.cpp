#include "platform/Error.h"

namespace qs {

Error::Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}

QString displayText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

} // namespace qs
