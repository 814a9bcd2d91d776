#include "platform/download/DownloadBatch.h"

#include "platform/download/BatchState.h"
#include "platform/download/Schedules.h"
#include "platform/net/Net.h"

#include <algorithm>

namespace qs::download {

BatchResult runBatch(const QList<Request> &requests, const std::atomic<bool> &cancel,
                     const BatchOptions &options,
                     const std::function<void(const Progress &)> &report)
{
    if (!net::initCurl()) {
        BatchResult result;
        for (const Request &request : requests) {
            result.items.append({ItemResult::Status::Failed,
                                 request.url,
                                 {},
                                 QStringLiteral("Cannot start the network library")});
            result.items.last().kind = net::ErrorKind::Other;
        }
        return result;
    }
    BatchState state(cancel, options, report, requests);
    // Checks run at once also when the downloads come one after another.
    const bool checksAtOnce =
        state.options().checks > 1 && std::count_if(requests.begin(), requests.end(), isCheck) > 1;
    return state.options().jobs > 1 || checksAtOnce ? runParallel(state, requests)
                                                    : runOneAfterAnother(state, requests);
}

} // namespace qs::download
