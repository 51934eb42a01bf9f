/*
 * Runs one search round at a time and keeps its answers by MAC. start() ends the previous
 * SearchRun and clears both maps under m_mutex. It then starts up to two multicast searches and
 * one VLNet LAN search, each registered with the new run through expect(), and seals the run.
 * Answers arrive through addSearchResult or addDeviceInfo and all go into store(); searchRunEnded
 * only emits searched(). endRun() detaches the run, stops the multicast handles and releases the
 * run last.
 */
#include "search/DeviceSearcher.h"

#include "devices/DeviceTexts.h"
#include "search/MulticastSearch.h"
#include "search/SearchTransport.h"
#include "shell/GKAppSetting.h"

#include <QMutexLocker>
#include <cstring>

DeviceSearcher::DeviceSearcher()
    : QObject(nullptr)
{
}

DeviceSearcher::~DeviceSearcher()
{
    // Ends the run and stops its multicast handles before the object goes.
    stop();
}

DeviceSearcher::SearchRspMap DeviceSearcher::results() const
{
    // Returns a copy taken under the lock, so a caller on another thread gets a snapshot that
    // later store() calls do not change.
    QMutexLocker lock(&m_mutex);
    return m_map;
}

DeviceSearcher::LongTextsMap DeviceSearcher::longTexts() const
{
    QMutexLocker lock(&m_mutex);
    return m_longTexts;
}

void DeviceSearcher::endRun()
{
    // Detached first: what the stopped searches still deliver is dropped.
    SearchRun* old = m_run;
    m_run = nullptr;
    if (old)
        old->detach();
    SearchTransport* transport = SearchTransport::current();
    // Both slots are visited; an empty slot, from a refused or never started search, is skipped.
    for (multicast_handle** handle : { &m_filteredHandle, &m_secondHandle }) {
        if (*handle) {
            transport->stopMulticast(*handle);
            *handle = nullptr;
        }
    }
    // Release comes only after every handle of this run has been stopped.
    if (old)
        old->release();
}

void DeviceSearcher::start()
{
    GKAppSetting* settings = GKAppSetting::instance();
    settings->log(QStringLiteral("DeviceSearcher::start"), __LINE__, QStringLiteral("searcher start"));
    // The old run ends before the maps are cleared, so none of its answers can refill them
    // afterwards.
    endRun();
    {
        QMutexLocker lock(&m_mutex);
        m_map.clear();
        m_longTexts.clear();
    }

    const EditionProfile& profile = settings->profile();
    SearchTransport* transport = SearchTransport::current();
    // Run numbers rise with each start(); the run gets expect() once per search it waits for and
    // refused() for each search that failed to start.
    SearchRun* run = new SearchRun(this, ++m_runCount);
    m_run = run;
    const QVector<QByteArray> requests = multicastSearchRequests(profile);
    // At most two requests are used: the first goes to m_filteredHandle, the second to
    // m_secondHandle, and any further ones are ignored; a null handle is stored as well and endRun
    // skips it.
    for (int i = 0; i < requests.size() && i < 2; ++i) {
        multicast_handle* handle
            = transport->startMulticast(requests.at(i), &SearchRun::multicastCallback, run->expect());
        if (!handle)
            run->refused();
        (i == 0 ? m_filteredHandle : m_secondHandle) = handle;
    }
    VLNET_SEARCH_DEV search {};
    search.callback = &SearchRun::lanCallback;
    search.context = run->expect();
    search.oem_type = profile.devices.searchDeviceType;
    if (!transport->startLanSearch(search))
        run->refused();
    run->seal();
}

void DeviceSearcher::stop()
{
    endRun();
}

void DeviceSearcher::addSearchResult(
    SearchRun&, const SearchDevRsp& record, int source, const QByteArray&, const SearchLongTexts& longTexts)
{
    store(record, source, &longTexts);
}

void DeviceSearcher::searchRunEnded(SearchRun&)
{
    emit searched();
}

void DeviceSearcher::addDeviceInfo(const SearchDevRsp* record, int source)
{
    if (record)
        store(*record, source, nullptr);
}

void DeviceSearcher::store(const SearchDevRsp& record, int source, const SearchLongTexts* longTexts)
{
    // Zeroed first, so that on the VLNet path every byte past kSdkSearchRecordSize stays zero.
    SearchDevRsp copy {};
    if (source == 0) {
        std::memcpy(&copy, &record, kSdkSearchRecordSize);
        copy.analogChannelCount = record.sdk.analog_channel_num; // signed byte
    } else {
        copy = record;
    }
    const QString key = macKey(recordText(copy.sdk.mac_addr));
    QMutexLocker lock(&m_mutex);
    // The result does not depend on arrival order: a multicast answer overwrites a VLNet entry,
    // and a VLNet answer that comes after a multicast one is ignored.
    if (source == 1) {
        m_map.insert(key, copy);
        // The texts go with their record: none where it came without them.
        if (longTexts)
            m_longTexts.insert(key, *longTexts);
        else
            m_longTexts.remove(key);
    } else if (!m_map.contains(key)) {
        m_map.insert(key, copy);
    }
}
