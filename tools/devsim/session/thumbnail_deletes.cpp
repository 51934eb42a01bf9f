/*
 * Keeps, for each device, a set of deleted records under one mutex. Each key packs a record's
 * begin and end into day and time words, then adds its record type and four type words, so a
 * record matches only when all nine words agree.
 */
#include "session/thumbnail_deletes.h"

namespace devsim
{

namespace
{

std::uint32_t dayWord(const vlwire::PlayTime& t)
{
    // The fields are packed into byte lanes. Hour 13, minute 5, second 9 give the time word
    // 0x0D0509, and the day word packs year, month and day in the same way.
    return std::uint32_t(t.year) << 16 | std::uint32_t(t.month) << 8 | t.day;
}

std::uint32_t timeWord(const vlwire::PlayTime& t)
{
    return std::uint32_t(t.hour) << 16 | std::uint32_t(t.minute) << 8 | t.second;
}

} // namespace

ThumbnailDeletes::Key ThumbnailDeletes::keyOf(const vlwire::DayRecord& r)
{
    return { dayWord(r.begin), timeWord(r.begin), dayWord(r.end), timeWord(r.end), r.recordType,
        r.typeWords[0], r.typeWords[1], r.typeWords[2], r.typeWords[3] };
}

void ThumbnailDeletes::remove(int device, const std::vector<vlwire::DayRecord>& records)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto& set = m_deleted[device];
    for (const auto& r : records)
        set.insert(keyOf(r));
}

bool ThumbnailDeletes::deleted(int device, const vlwire::DayRecord& record) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_deleted.find(device);
    // Uses find rather than operator[], so asking about an unknown device adds no entry and
    // answers not deleted.
    return it != m_deleted.end() && it->second.count(keyOf(record));
}

std::size_t ThumbnailDeletes::count(int device) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_deleted.find(device);
    return it == m_deleted.end() ? 0 : it->second.size();
}

void ThumbnailDeletes::restore(int device)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Erases the device's whole set, so count is 0 afterwards.
    m_deleted.erase(device);
}

} // namespace devsim
