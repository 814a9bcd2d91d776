#pragma once

#include <QString>

namespace qs {

// The catalogue or pack address the newest install into the instance used, as its record keeps
// it (an undo keeps the address of what it undid); "" when the instance has no record or the
// record names none. Never fails: a record that cannot be read remembers nothing.
QString rememberedPackAddress(const QString &instanceFolder);

} // namespace qs
