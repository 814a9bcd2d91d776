#include "platform/Error.h"

#include <utility>

namespace qs {

Error::Error(QString message, QString explanation)
    : m_message(std::move(message)), m_explanation(std::move(explanation)),
      m_utf8(m_message.toStdString())
{
}

Error::Error(ErrorCode code, QVariant detail, QString message, QString explanation)
    : Error(std::move(message), std::move(explanation))
{
    m_code = code;
    m_detail = std::move(detail);
}

QString displayText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

} // namespace qs
