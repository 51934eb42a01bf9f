// The record search's frames (wire.h, PROTOCOL.md "Record search"): both
// ends read them bounded, as they come from the other side.
#include "wire.h"

#include <algorithm>
#include <cstring>

namespace vlwire
{

namespace
{

// The decoders use this to require that padding bytes are zero.
bool allZero(const std::uint8_t* p, std::size_t n)
{
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// Bytes in one VLNET_RECORD_INFO_EX record. Form 4 day records are exactly this size, and form 5
// records add 12 bytes after it.
constexpr std::size_t kExSize = 76;

// The fields of a VLNET_RECORD_INFO_EX from byte 28 on (the first 28 are
// the size word, the times, the type and the file size).
void putExFields(std::uint8_t* p, const DayRecord& r)
{
    putU32(p + 28, std::uint32_t(r.recordId));
    putU32(p + 32, std::uint32_t(r.diskEventId));
    // Bytes 36-37, 39-47 and 73-75 are not written here and keep whatever the caller's buffer
    // held; both encoders in this file pass a zero-filled buffer.
    p[38] = r.dst;
    for (int w = 0; w < 4; ++w)
        putU32(p + 48 + 4 * w, r.typeWords[w]);
    // Writes at most 8 bytes of type text with no terminator. Shorter text leaves the rest of the
    // field as the buffer's zeros, and longer text is cut to 8 bytes.
    std::memcpy(p + 64, r.typeText.data(), std::min<std::size_t>(r.typeText.size(), 8));
    p[72] = r.lock;
}

void getExFields(const std::uint8_t* r, DayRecord& d)
{
    d.recordId = std::int32_t(getU32(r + 28));
    d.diskEventId = std::int32_t(getU32(r + 32));
    d.dst = r[38];
    for (int w = 0; w < 4; ++w)
        d.typeWords[w] = getU32(r + 48 + 4 * w);
    const auto* typeText = reinterpret_cast<const char*>(r + 64);
    // strnlen stops at the first NUL or after 8 bytes, so an unterminated 8-byte text is read
    // whole and the read never passes byte 71.
    d.typeText.assign(typeText, strnlen(typeText, 8));
    d.lock = r[72];
}

// A whole VLNET_RECORD_INFO_EX of 76 bytes, its size word 76.
void putExRecord(std::uint8_t* p, const DayRecord& r)
{
    // decodeThumbnailOpen later compares each record's size word with kThumbnailRecordSize.
    putU32(p, std::uint32_t(kExSize));
    putTime(p + 4, r.begin);
    putTime(p + 12, r.end);
    putU32(p + 20, r.recordType);
    putU32(p + 24, r.fileSize);
    putExFields(p, r);
}

} // namespace

// Reads one extended record, so r must hold at least 76 bytes. The leading size word is neither
// read nor checked here; decodeThumbnailOpen checks it before calling.
DayRecord decodeRecordEx(const std::uint8_t* r)
{
    DayRecord d;
    d.begin = getTime(r + 4);
    d.end = getTime(r + 12);
    d.recordType = getU32(r + 20);
    d.fileSize = getU32(r + 24);
    getExFields(r, d);
    return d;
}

std::vector<std::uint8_t> encodeRecordMonthQuery(const RecordMonthQuery& q)
{
    // Zero-filled so that bytes 37-39 after the stream byte are zero, as decodeRecordMonthQuery
    // requires.
    std::vector<std::uint8_t> out(kRecordMonthQuerySize, 0);
    for (int i = 0; i < 8; ++i)
        putU32(out.data() + 4 * i, q.mask[i]);
    putU32(out.data() + 32, q.recordType);
    out[36] = q.stream;
    putTime(out.data() + 40, q.begin);
    putTime(out.data() + 48, q.end);
    return out;
}

std::optional<RecordMonthQuery> decodeRecordMonthQuery(const std::uint8_t* p, std::size_t length)
{
    // Besides the exact length, requires zero in bytes 37-39 and in the eighth byte of each time
    // (47 and 55).
    if (!p || length != kRecordMonthQuerySize || !allZero(p + 37, 3) || p[47] || p[55])
        return std::nullopt;
    RecordMonthQuery q;
    for (int i = 0; i < 8; ++i)
        q.mask[i] = getU32(p + 4 * i);
    q.recordType = getU32(p + 32);
    q.stream = p[36];
    q.begin = getTime(p + 40);
    q.end = getTime(p + 48);
    return q;
}

std::vector<std::uint8_t> encodeMonthDays(const std::vector<PlayTime>& days)
{
    // A uint32 day count, then one 8-byte time per day; three days give 4 + 24 = 28 bytes.
    std::vector<std::uint8_t> out(4 + 8 * days.size(), 0);
    putU32(out.data(), std::uint32_t(days.size()));
    for (std::size_t i = 0; i < days.size(); ++i)
        putTime(out.data() + 4 + 8 * i, days[i]);
    return out;
}

std::optional<std::vector<PlayTime>> decodeMonthDays(const std::uint8_t* p, std::size_t length)
{
    if (!p || length < 4)
        return std::nullopt;
    const std::uint32_t count = getU32(p);
    // Allows at most 31 days, and the length must match the count exactly; a count of 2 needs 4 +
    // 16 = 20 bytes.
    if (count > 31 || length != 4 + 8 * std::size_t(count))
        return std::nullopt;
    std::vector<PlayTime> days;
    days.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        days.push_back(getTime(p + 4 + 8 * i));
    return days;
}

std::vector<std::uint8_t> encodeRecordDayQuery(const RecordDayQuery& q)
{
    // Each text is cut to kMaxRecordQueryText, so the lengths written at 120 and 124 stay within
    // the bound decodeRecordDayQuery applies.
    const std::size_t a = std::min(q.recordTypes.size(), kMaxRecordQueryText);
    const std::size_t b = std::min(q.position.size(), kMaxRecordQueryText);
    // A fixed head of kRecordDayQueryHead bytes, then the record-types text and the position text
    // back to back, without terminators.
    std::vector<std::uint8_t> out(kRecordDayQueryHead + a + b, 0);
    std::uint8_t* p = out.data();
    putU32(p, q.channel);
    putU32(p + 4, q.recordType);
    p[8] = q.stream;
    p[9] = q.form;
    p[10] = q.smart;
    putTime(p + 12, q.begin);
    putTime(p + 20, q.end);
    putU32(p + 28, q.count);
    for (int i = 0; i < 4; ++i)
        putU32(p + 32 + 4 * i, q.typeWords[i]);
    for (int i = 0; i < 18; ++i)
        putU32(p + 48 + 4 * i, q.smartRegion[i]);
    putU32(p + 120, std::uint32_t(a));
    putU32(p + 124, std::uint32_t(b));
    if (a)
        std::memcpy(p + kRecordDayQueryHead, q.recordTypes.data(), a);
    if (b)
        std::memcpy(p + kRecordDayQueryHead + a, q.position.data(), b);
    return out;
}

std::optional<RecordDayQuery> decodeRecordDayQuery(const std::uint8_t* p, std::size_t length)
{
    // Byte 11 is padding, and bytes 19 and 27 are the pad bytes of the two times; all three must
    // be zero. The form at byte 9 must be 3, 4 or 5, the forms dayRecordSize knows.
    if (!p || length < kRecordDayQueryHead || p[11] || p[19] || p[27] || p[9] < 3 || p[9] > 5)
        return std::nullopt;
    const std::uint32_t a = getU32(p + 120);
    const std::uint32_t b = getU32(p + 124);
    // Each text length is bounded before they are added, so the sum cannot wrap. The payload must
    // also end exactly where the second text ends.
    if (a > kMaxRecordQueryText || b > kMaxRecordQueryText || length != kRecordDayQueryHead + a + b)
        return std::nullopt;
    RecordDayQuery q;
    q.channel = getU32(p);
    q.recordType = getU32(p + 4);
    q.stream = p[8];
    q.form = p[9];
    q.smart = p[10];
    q.begin = getTime(p + 12);
    q.end = getTime(p + 20);
    q.count = getU32(p + 28);
    for (int i = 0; i < 4; ++i)
        q.typeWords[i] = getU32(p + 32 + 4 * i);
    for (int i = 0; i < 18; ++i)
        q.smartRegion[i] = getU32(p + 48 + 4 * i);
    q.recordTypes.assign(reinterpret_cast<const char*>(p + kRecordDayQueryHead), a);
    q.position.assign(reinterpret_cast<const char*>(p + kRecordDayQueryHead + a), b);
    return q;
}

// Bytes per day record for each form. Form 3 is 56, form 4 is a whole extended record of 76, and
// form 5 adds three uint32 text lengths, giving 76 + 12 = 88. Any other form gives 0, which both
// the encoder and the decoder treat as unknown.
std::size_t dayRecordSize(int form)
{
    switch (form) {
    case 3:
        return 56;
    case 4:
        return kExSize;
    case 5:
        return kExSize + 12;
    default:
        return 0;
    }
}

std::vector<std::uint8_t> encodeDayRecords(int form, const std::vector<DayRecord>& records)
{
    const std::size_t size = dayRecordSize(form);
    if (!size)
        return {};
    // A uint32 count and a uint32 record size, then count fixed-size records. Form-5 texts are
    // collected in texts and appended after the last record, in record order.
    std::vector<std::uint8_t> out(8 + size * records.size(), 0);
    putU32(out.data(), std::uint32_t(records.size()));
    putU32(out.data() + 4, std::uint32_t(size));
    std::string texts;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const DayRecord& r = records[i];
        std::uint8_t* p = out.data() + 8 + size * i;
        // Every record repeats the record size in its own first word.
        putU32(p, std::uint32_t(size));
        putTime(p + 4, r.begin);
        putTime(p + 12, r.end);
        putU32(p + 20, r.recordType);
        putU32(p + 24, r.fileSize);
        // Form 3 has no extended fields; its four type words sit at 28 instead.
        if (form == 3) {
            for (int w = 0; w < 4; ++w)
                putU32(p + 28 + 4 * w, r.typeWords[w]);
            continue;
        }
        putExFields(p, r);
        if (form != 5)
            continue;
        // Form 5 gives each of the three optional texts a length word at 76, 80 and 84. An absent
        // text is written as kNoText and adds no bytes; a present one is cut to
        // kMaxRecordQueryText and its bytes join the tail. For example, absent, "ab" and "" give
        // lengths kNoText, 2 and 0, and a 2-byte tail.
        const std::optional<std::string>* three[] = { &r.recordTypeJson, &r.eventIdJson, &r.eventSeq };
        for (int t = 0; t < 3; ++t) {
            if (!*three[t]) {
                putU32(p + kExSize + 4 * t, kNoText);
                continue;
            }
            const std::size_t n = std::min((*three[t])->size(), kMaxRecordQueryText);
            putU32(p + kExSize + 4 * t, std::uint32_t(n));
            texts.append(**three[t], 0, n);
        }
    }
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

std::optional<std::vector<DayRecord>> decodeDayRecords(int form, const std::uint8_t* p, std::size_t length)
{
    const std::size_t size = dayRecordSize(form);
    if (!p || !size || length < 8)
        return std::nullopt;
    const std::uint32_t count = getU32(p);
    // The record size must match the form and the count is capped at kMaxDayRecords. The division
    // checks that count records fit without first computing size * count.
    if (getU32(p + 4) != size || count > kMaxDayRecords || (length - 8) / size < count)
        return std::nullopt;
    // Any text tail starts after the last record, and only form 5 may have one.
    const std::uint8_t* text = p + 8 + size * count;
    std::size_t textLeft = length - 8 - size * count;
    if (form != 5 && textLeft != 0)
        return std::nullopt;
    std::vector<DayRecord> records;
    records.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* r = p + 8 + size * i;
        DayRecord d;
        d.begin = getTime(r + 4);
        d.end = getTime(r + 12);
        d.recordType = getU32(r + 20);
        d.fileSize = getU32(r + 24);
        if (form == 3) {
            for (int w = 0; w < 4; ++w)
                d.typeWords[w] = getU32(r + 28 + 4 * w);
            records.push_back(std::move(d));
            continue;
        }
        getExFields(r, d);
        if (form == 5) {
            std::optional<std::string>* three[] = { &d.recordTypeJson, &d.eventIdJson, &d.eventSeq };
            for (int t = 0; t < 3; ++t) {
                // Texts are read from the tail in the order the encoder appended them: record by
                // record, and within a record as record type, event id, then sequence.
                const std::uint32_t n = getU32(r + kExSize + 4 * t);
                if (n == kNoText)
                    continue;
                // A length over the bound, or longer than what remains of the tail, fails the
                // whole decode, so the read never goes past the payload.
                if (n > kMaxRecordQueryText || n > textLeft)
                    return std::nullopt;
                three[t]->emplace(reinterpret_cast<const char*>(text), n);
                text += n;
                textLeft -= n;
            }
        }
        records.push_back(std::move(d));
    }
    // Every tail byte must be claimed by some record's text; any bytes left over reject the frame.
    if (textLeft != 0)
        return std::nullopt;
    return records;
}

std::vector<std::uint8_t> encodeThumbnailOpen(const ThumbnailOpen& request)
{
    // At most kMaxThumbnailRecords records are encoded and any beyond that are dropped; the count
    // written matches the records actually encoded.
    const std::size_t n = std::min(request.records.size(), kMaxThumbnailRecords);
    std::vector<std::uint8_t> out(kThumbnailOpenHead + kThumbnailRecordSize * n, 0);
    putU32(out.data(), request.fetch);
    putU32(out.data() + 4, request.pictureType);
    putU32(out.data() + 8, std::uint32_t(n));
    for (std::size_t i = 0; i < n; ++i)
        putExRecord(out.data() + kThumbnailOpenHead + kThumbnailRecordSize * i, request.records[i]);
    return out;
}

std::optional<ThumbnailOpen> decodeThumbnailOpen(const std::uint8_t* p, std::size_t length)
{
    if (!p || length < kThumbnailOpenHead)
        return std::nullopt;
    const std::uint32_t count = getU32(p + 8);
    // Refuses a fetch of 0 and an empty record list. The exact length check ties the payload to
    // count records of kThumbnailRecordSize bytes each.
    if (getU32(p) == 0 || count == 0 || count > kMaxThumbnailRecords
        || length != kThumbnailOpenHead + kThumbnailRecordSize * std::size_t(count))
        return std::nullopt;
    ThumbnailOpen request;
    request.fetch = getU32(p);
    request.pictureType = getU32(p + 4);
    request.records.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* r = p + kThumbnailOpenHead + kThumbnailRecordSize * i;
        // Each record's own size word must equal kThumbnailRecordSize before decodeRecordEx reads
        // it.
        if (getU32(r) != kThumbnailRecordSize)
            return std::nullopt;
        request.records.push_back(decodeRecordEx(r));
    }
    return request;
}

std::vector<std::uint8_t> encodeThumbnailPicture(const ThumbnailPicture& frame)
{
    std::vector<std::uint8_t> out(kThumbnailPictureHead + frame.picture.size(), 0);
    putU32(out.data(), frame.fetch);
    putU32(out.data() + 4, frame.position);
    putU32(out.data() + 8, frame.channel);
    // Packs the two booleans into one flags word as the kThumbnailLast and kThumbnailNone bits.
    putU32(out.data() + 12, (frame.last ? kThumbnailLast : 0) | (frame.none ? kThumbnailNone : 0));
    putU32(out.data() + 16, std::uint32_t(frame.picture.size()));
    std::copy(frame.picture.begin(), frame.picture.end(), out.begin() + kThumbnailPictureHead);
    return out;
}

std::optional<ThumbnailPicture> decodeThumbnailPicture(const std::uint8_t* p, std::size_t length)
{
    // The picture length at 16 must equal exactly the bytes after the head. Flag bits other than
    // the two known ones are ignored.
    if (!p || length < kThumbnailPictureHead || getU32(p + 16) != length - kThumbnailPictureHead)
        return std::nullopt;
    ThumbnailPicture frame;
    frame.fetch = getU32(p);
    frame.position = getU32(p + 4);
    frame.channel = getU32(p + 8);
    const std::uint32_t flags = getU32(p + 12);
    frame.last = (flags & kThumbnailLast) != 0;
    frame.none = (flags & kThumbnailNone) != 0;
    frame.picture.assign(p + kThumbnailPictureHead, p + length);
    return frame;
}

} // namespace vlwire
