#pragma once
// The thumbnails each device has deleted: remote test 426 names records
// whose thumbnails go (session/remote_tests.h), and a later thumbnail
// fetch gets no picture of them (media/thumbnails.h). A record is named as
// a client names a recorded file: its begin, end, record type and type
// words. Kept while devsim runs, not saved; any thread.
#include "wire.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace devsim
{

class ThumbnailDeletes
{
public:
    // Marks the records' thumbnails deleted.
    void remove(int device, const std::vector<vlwire::DayRecord>& records);
    bool deleted(int device, const vlwire::DayRecord& record) const;
    std::size_t count(int device) const;
    // Every thumbnail of the device is there again.
    void restore(int device);

private:
    using Key = std::array<std::uint32_t, 9>;
    static Key keyOf(const vlwire::DayRecord& r);

    mutable std::mutex m_lock;
    std::map<int, std::set<Key>> m_deleted;
};

} // namespace devsim
