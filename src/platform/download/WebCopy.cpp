#include "platform/download/WebCopy.h"

#include "platform/Error.h"

namespace qs::download {

// Placeholder implementation; the download work replaces it.
struct WebCopy::Impl
{
    QList<WebCopyItem> items;
};

WebCopy::WebCopy(QObject *parent) : QObject(parent), m_impl(std::make_unique<Impl>()) {}
WebCopy::~WebCopy() = default;

void WebCopy::clearItems() { m_impl->items.clear(); }
void WebCopy::addItem(const WebCopyItem &item) { m_impl->items.append(item); }
const QList<WebCopyItem> &WebCopy::items() const { return m_impl->items; }
void WebCopy::ThreadExecute() { emit finished(BatchResult{}); }
bool WebCopy::isRunning() const { return false; }
void WebCopy::cancel() {}

QString localFileName(const QString &) { return {}; }

} // namespace qs::download
