/*
 * Counts the started searches of one run and their end markers under one mutex, and keeps the run
 * alive with an atomic count: one reference for the receiver plus one for each expected search.
 * The three static callbacks turn each library's answer into deliver() for a device or marker()
 * for an end. A refusal and a marker each drop one reference, release() drops the receiver's, and
 * the drop that reaches zero deletes the run.
 */
#include "search/SearchRun.h"

#include "search/MulticastSearch.h"
#include "shell/GKAppSetting.h"

#include <QMutexLocker>
#include <cstring>

// Both record callbacks copy kSdkSearchRecordSize bytes from the library's record, so the ONVIF
// record must have exactly that size.
static_assert(
    sizeof(VLONVIF_SEARCH_DEV_RSP) == kSdkSearchRecordSize, "ONVIF and VLNet records share a layout");

SearchRun::SearchRun(SearchRunReceiver* receiver, quint64 number)
    : m_number(number)
    , m_receiver(receiver)
{
}

void* SearchRun::expect()
{
    // The reference is taken before the search can start, so a callback that comes before the
    // start returns still finds a live run.
    m_refs.ref();
    QMutexLocker lock(&m_mutex);
    ++m_expected;
    return this;
}

void SearchRun::refused()
{
    {
        QMutexLocker lock(&m_mutex);
        --m_expected;
    }
    unref();
}

void SearchRun::seal()
{
    QMutexLocker lock(&m_mutex);
    m_sealed = true;
    checkEnded();
}

void SearchRun::detach()
{
    QMutexLocker lock(&m_mutex);
    m_receiver = nullptr;
}

void SearchRun::release()
{
    unref();
}

void SearchRun::unref()
{
    // deref() returns false once the count reaches zero. For example, two expect() calls take the
    // count to 3; one refused() drops it to 2; one marker() drops it to 1; release() drops it to 0
    // and deletes the run.
    if (!m_refs.deref())
        delete this;
}

void SearchRun::checkEnded()
{
    // The run ends once at most: m_ended stops a second report. A run sealed with nothing expected
    // ends here in seal(), because 0 >= 0.
    if (m_receiver && m_sealed && !m_ended && m_delivered >= m_expected) {
        m_ended = true;
        m_receiver->searchRunEnded(*this);
    }
}

void SearchRun::deliver(
    const SearchDevRsp& record, int source, const QByteArray& limits, const SearchLongTexts& longTexts)
{
    QMutexLocker lock(&m_mutex);
    if (m_receiver && !m_ended)
        m_receiver->addSearchResult(*this, record, source, limits, longTexts);
}

void SearchRun::marker()
{
    {
        QMutexLocker lock(&m_mutex);
        ++m_delivered;
        checkEnded();
    }
    // The reference is dropped after the lock's scope, because deleting the run while it is still
    // locked would destroy a locked mutex.
    unref();
}

void VL_CALL SearchRun::multicastCallback(const char* text, void* user)
{
    auto* run = static_cast<SearchRun*>(user);
    // A null user pointer belongs to no run: nothing is counted or delivered.
    if (!run)
        return;
    const MulticastAnswer answer = parseMulticastAnswer(text);
    switch (answer.kind) {
    case MulticastAnswer::Kind::End:
        run->marker();
        break;
    case MulticastAnswer::Kind::Device:
        run->deliver(answer.record, 1, answer.limits, answer.longTexts);
        break;
    case MulticastAnswer::Kind::Error:
        GKAppSetting::instance()->log(QStringLiteral("SearchRun::multicastCallback"), __LINE__,
            QStringLiteral("multicast search: %1").arg(answer.error));
        break;
    case MulticastAnswer::Kind::Unreadable:
        break; // neither a device nor the end
    }
}

int VLNET_CALL SearchRun::lanCallback(const VLNET_SEARCH_DEV_RSP* record, void* user)
{
    auto* run = static_cast<SearchRun*>(user);
    if (!run)
        return 0;
    if (!record) {
        run->marker();
        return 1;
    }
    SearchDevRsp copy {};
    // Value-initialising the copy first leaves zeros in every SearchDevRsp byte past the library's
    // record.
    std::memcpy(&copy, record, kSdkSearchRecordSize);
    run->deliver(copy, 0, QByteArray());
    return 1;
}

int VLONVIFS_CALL SearchRun::onvifCallback(const VLONVIF_SEARCH_DEV_RSP* record, void* user)
{
    auto* run = static_cast<SearchRun*>(user);
    if (!run)
        return 0;
    if (!record) {
        run->marker();
        return 1;
    }
    SearchDevRsp copy {};
    std::memcpy(&copy, record, kSdkSearchRecordSize);
    run->deliver(copy, 0, QByteArray());
    return 1;
}
