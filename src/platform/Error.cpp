#include "platform/Error.h"

namespace qs {

Error::Error(QString message, QString explanation)
    : m_message(std::move(message)), m_explanation(std::move(explanation)),
      m_utf8(m_message.toStdString())
{
}

QString displayText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

} // namespace qs
