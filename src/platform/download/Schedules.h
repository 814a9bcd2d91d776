#pragma once

#include "platform/download/DownloadTypes.h"

namespace qs::download {

class BatchState;

// The two ways a batch runs; both make files live in groups (GoLiveGroup) and tell progress
// through the BatchState.
//
// One after another over one connection-reusing handle: a file counts as done when its body
// is complete, and a cancel ends the list at the file it stopped.
BatchResult runOneAfterAnother(BatchState &state, const QList<Request> &requests);
// Up to BatchOptions::jobs at once on a curl multi handle: a file counts as done when it is
// live, and every file started is listed.
BatchResult runParallel(BatchState &state, const QList<Request> &requests);

} // namespace qs::download
