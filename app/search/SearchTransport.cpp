/*
 * Passes each start and stop straight to the library calls. The installed transport is kept in one
 * atomic pointer, so install() and current() may run on different threads.
 */
#include "search/SearchTransport.h"

#include <atomic>

namespace
{
std::atomic<SearchTransport*> installed { nullptr };
} // namespace

multicast_handle* SearchTransport::startMulticast(
    const QByteArray& request, vl_json_callback callback, void* user)
{
    return vl_start_multi_search(request.constData(), callback, user);
}

void SearchTransport::stopMulticast(multicast_handle* handle)
{
    // A null handle is what a refused start returns, so it can be passed here without calling the
    // library.
    if (handle)
        vl_stop_multi_search(handle);
}

bool SearchTransport::startLanSearch(const VLNET_SEARCH_DEV& search)
{
    return VLNetSearchDev(&search) != 0;
}

bool SearchTransport::startRangeSearch(const VLNET_SEARCH_DEV_POINT2POINT& search)
{
    return VLNetSearchDevPoint2Point(&search) != 0;
}

VLONVIF_SEARCH_HANDLE SearchTransport::startOnvif(const VLONVIF_SEARCH_START& start)
{
    return VLOnvifSearchDevStart(&start);
}

void SearchTransport::stopOnvif(VLONVIF_SEARCH_HANDLE handle)
{
    if (handle)
        VLOnvifSearchDevStop(&handle);
}

SearchTransport* SearchTransport::current()
{
    // A function-local static: built on the first call, with thread-safe initialisation, and used
    // whenever nothing is installed.
    static SearchTransport real;
    SearchTransport* t = installed.load();
    return t ? t : &real;
}

void SearchTransport::install(SearchTransport* transport)
{
    installed.store(transport);
}
