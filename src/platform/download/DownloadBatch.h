#pragma once

#include "platform/download/DownloadTypes.h"

#include <atomic>
#include <functional>

namespace qs::download {

// Runs a batch on the calling thread: the requests one after another over one
// connection-reusing HTTP handle, or several at once (BatchOptions::jobs). Each body goes to a
// temporary file in its target's folder, is checked as it arrives, and replaces the target only
// when complete, checked and flushed to the disk; a failed item leaves any older file as it
// was. A transient failure is tried again after a wait, and a body that broke off is resumed
// where it stopped when the server can say it is still the same file. The temporary file of a
// file that did not finish stays as ".<name>.<random>.part" beside ".<name>.part.json" (URL,
// validator, bytes, part file), and a later batch resumes it. `cancel` is watched between
// chunks and while waiting; `report` gets each file's start and about 20 updates a second.
BatchResult runBatch(const QList<Request> &requests, const std::atomic<bool> &cancel,
                     const BatchOptions &options,
                     const std::function<void(const Progress &)> &report);

} // namespace qs::download
