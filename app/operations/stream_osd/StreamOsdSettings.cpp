/*
 * Moves one channel's stream and OSD settings between DeviceInfo and the device over one of two
 * transports, chosen by WorkerFrame::transport: VLNet records gathered through a query callback,
 * or JSON sent to the device's web API. Each worker either reads or writes, clears its record
 * buffer whatever the outcome, and hands a status and its page to WorkerFrame::finish. A VLNet
 * write queries the current records, overwrites fields of the first one and sends the whole list
 * back. When a write's answer is not conclusive, the setting is read back on a fresh login or
 * client and compared with what was sent. The query function sits in an atomic pointer that
 * setParamCalls sets and paramCalls reads.
 */
#include "operations/stream_osd/StreamOsdSettings.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "devices/params/TextLimits.h"
#include "operations/SettingReadBack.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "shell/Utilities.h"

#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <iterator>

namespace StreamOsd
{

namespace
{

// Predefined bitrates (kbit/s) by level. Level 28 of the main stream is
// 3072, out of the ascending order, as the devices number it.
constexpr int kMainLevels[] = { 32, 48, 64, 80, 96, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768,
    896, 1024, 1280, 1536, 1792, 2048, 4096, 5120, 6144, 8192, 10240, 12288, 3072, 16384 };
constexpr int kOtherLevels[] = { 8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 224, 256, 320, 384, 448, 512,
    768, 1024, 1536, 2048, 3072, 4096, 5120 };
// Pins the list lengths, so a list edited without changing the count here fails to compile;
// bitrateOfLevel takes its bounds from the arrays themselves.
static_assert(std::size(kMainLevels) == 30 && std::size(kOtherLevels) == 24, "the devices' level lists");
// Returned for a level outside its stream's list.
constexpr int kMainFallback = 1024;
constexpr int kOtherFallback = 512;

QJsonObject point(int x, int y)
{
    QJsonObject p;
    p.insert(QStringLiteral("x"), x);
    p.insert(QStringLiteral("y"), y);
    return p;
}

// What a Latin-1 conversion leaves of a text (outside Latin-1: "?").
QString latin1(const QString& text)
{
    // Sent texts and read-back comparisons both pass through this, so they compare the same
    // characters: "é" survives, while "中" becomes "?".
    return QString::fromLatin1(text.toLatin1());
}

// Null means the SDK's VLNetQueryParam. The pointer is atomic so a store from setParamCalls and a
// load in paramCalls on different threads do not race.
std::atomic<int(VLNET_CALL*)(int, const SdkQueryRequest*)> g_query { nullptr };

} // namespace

int bitrateOfLevel(int streamIndex, int level)
{
    // Example: stream 0 and level 28 give 3072, while level 30 or -1 gives 1024. On any other
    // stream, level 23 gives 5120 and level 24 gives 512.
    if (streamIndex == 0)
        return level >= 0 && level < int(std::size(kMainLevels)) ? kMainLevels[level] : kMainFallback;
    return level >= 0 && level < int(std::size(kOtherLevels)) ? kOtherLevels[level] : kOtherFallback;
}

int streamCommand(int streamIndex)
{
    // Any index other than 0 or 1, negatives included, selects the mobile stream, the same mapping
    // as streamReadPath and streamWrite.
    switch (streamIndex) {
    case 0:
        return VLNET_PARAM_MAIN_STREAM;
    case 1:
        return VLNET_PARAM_SUB_STREAM;
    default:
        return VLNET_PARAM_MOBILE_STREAM;
    }
}

QByteArray streamReadPath(int streamIndex)
{
    return streamIndex == 0 ? QByteArrayLiteral("/API/StreamConfig/MainStream/Get")
        : streamIndex == 1  ? QByteArrayLiteral("/API/StreamConfig/SubStream/Get")
                            : QByteArrayLiteral("/API/StreamConfig/MobileStream/Get");
}

WebSend streamWrite(int streamIndex)
{
    // Each branch returns a captureless lambda that names its own write row, so the stream is
    // fixed when this is called, not when the write is sent.
    if (streamIndex == 0)
        return [](WorkerFrame::WebRun& run, const QByteArray& body) {
            return WriteSender::post(WriteTable::Write::MainStreamByWeb, run, body);
        };
    if (streamIndex == 1)
        return [](WorkerFrame::WebRun& run, const QByteArray& body) {
            return WriteSender::post(WriteTable::Write::SubStreamByWeb, run, body);
        };
    return [](WorkerFrame::WebRun& run, const QByteArray& body) {
        return WriteSender::post(WriteTable::Write::MobileStreamByWeb, run, body);
    };
}

QByteArray streamReadBody()
{
    // The stream is chosen by the path alone, so the body carries only a version and an empty data
    // object.
    return QByteArrayLiteral("{\"version\":\"1.0\",\"data\":{}}");
}

QString resolutionText(const SdkStreamRecord& record, int i)
{
    // No bounds check here. readStreamRecord tests the index first, and fillStreamRecord loops
    // only over the array. Example: 1920 by 1080 gives "1920*1080".
    const VLNET_RESOLUTION_ENTRY& e = record.resolutions[i];
    return QString::number(e.width) + QLatin1Char('*') + QString::number(e.height);
}

void readStreamRecord(const SdkStreamRecord& record, DeviceInfo& d)
{
    d.frameRateText = QString::number(record.fps);
    // An index past the eight entries names no resolution of the record.
    if (record.resolution_index < std::size(record.resolutions))
        d.resolutionText = resolutionText(record, record.resolution_index);
    // In predefined mode the record's bitrate field holds a level index. qualityLevel keeps that
    // raw level, while d.bitrate becomes kbit/s.
    d.bitrateMode = record.bitrate_mode;
    d.qualityLevel = record.bitrate;
    // Example: mode 0 with level 17 on the main stream gives 1024, while a nonzero mode takes
    // custom_bitrate as it is.
    d.bitrate = record.bitrate_mode != 0 ? int(record.custom_bitrate)
                                         : bitrateOfLevel(d.streamIndex, record.bitrate);
    const QString codec = codecName(record.video_enc_type);
    // An encoder type that codecName does not know leaves the previous codecText in place.
    if (!codec.isEmpty())
        d.codecText = codec;
}

void fillStreamRecord(SdkStreamRecord& record, const DeviceInfo& d)
{
    // Fills the record the device just returned, so every field not set here is sent back with the
    // device's own value.
    record.fps = std::uint8_t(d.frameRate);
    record.video_enc_type = std::uint8_t(d.codecIndex);
    record.bitrate_mode = std::uint8_t(d.bitrateMode);
    // Takes the first entry whose "w*h" text equals resolutionCopy. With no match,
    // resolution_index keeps the device's value.
    for (int i = 0; i < int(std::size(record.resolutions)); ++i) {
        if (resolutionText(record, i) == d.resolutionCopy) {
            record.resolution_index = std::uint8_t(i);
            break;
        }
    }
    // Only the field for the current mode changes; the other keeps what the device sent.
    if (d.bitrateMode != 0)
        record.custom_bitrate = std::uint16_t(d.bitrate);
    else
        record.bitrate = std::uint8_t(d.qualityLevel);
}

int decimalPrefix(const QString& text)
{
    // Reads only the leading digits and caps the value at INT_MAX: "25fps" gives 25, "" or "fps"
    // gives 0, and "99999999999" gives 2147483647. The cap applies at each step, so value * 10
    // stays within long long.
    long long value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = std::min<long long>(value * 10 + (c.unicode() - '0'), INT_MAX);
    }
    return int(value);
}

QByteArray streamWriteBody(const DeviceInfo& d)
{
    QJsonObject ch;
    ch.insert(QStringLiteral("resolution"), latin1(d.resolutionText));
    ch.insert(QStringLiteral("fps"), decimalPrefix(d.frameRateText));
    ch.insert(QStringLiteral("bitrate_mode"),
        d.bitrateMode != 0 ? QStringLiteral("UserDefined") : QStringLiteral("Predefined"));
    // Both bitrates are always sent, but webStreamHolds checks only the one the mode selects.
    ch.insert(QStringLiteral("custom_bitrate"), d.customBitrate);
    ch.insert(QStringLiteral("bitrate"), d.bitrate);
    ch.insert(QStringLiteral("video_encode_type"), latin1(d.codecText));
    ch.insert(QStringLiteral("chn_index"), QStringLiteral("CH1"));
    QJsonObject info;
    info.insert(QStringLiteral("CH1"), ch);
    QJsonObject data;
    data.insert(QStringLiteral("channel_info"), info);
    return WorkerFrame::envelope(data);
}

bool readWebStream(const QJsonObject& reply, DeviceInfo& d)
{
    const auto r = streamReply(reply);
    if (!r)
        return false;
    // Missing members overwrite d with an empty text or 0. d is left untouched only when CH1 is
    // absent.
    d.resolutionText = r->resolution;
    d.frameRateText = r->frameRate;
    d.codecText = r->codec;
    d.customBitrate = r->customBitrate;
    d.bitrate = r->bitrate;
    d.bitrateModeText = r->bitrateMode;
    // The 0/1 mode drives writes, while bitrateModeText keeps the device's own spelling.
    d.bitrateMode = r->userDefined;
    return true;
}

void readOsdRecord(const SdkOsdRecord& record, DeviceInfo& d)
{
    d.osdNamePosText = position(record.name_x, record.name_y);
    d.osdTimePosText = position(record.date_x, record.date_y);
    // The field may have no terminator when the name fills it, so strnlen keeps the read inside
    // the array.
    d.osdNameText = QString::fromUtf8(record.name, int(strnlen(record.name, sizeof record.name)));
}

QByteArray cutName(const QString& name, int bytes)
{
    // The byte limit applies to the UTF-8 encoding, where a non-ASCII character takes more than
    // one byte.
    return cutUtf8(name.toUtf8(), bytes);
}

QString osdNameRefusal(const QString& name, bool overVlnet)
{
    const TextLimits::Row* row = TextLimits::row(TextLimits::Field::ChannelName,
        overVlnet ? TextLimits::Transport::Vlnet : TextLimits::Transport::Web);
    // An empty result means the name fits the limit of the transport in use.
    return TextLimits::fits(*row, name) ? QString() : TextLimits::refusal(*row);
}

void fillOsdRecord(SdkOsdRecord& record, const DeviceInfo& d)
{
    record.name_x = std::uint16_t(d.osdNameX);
    record.name_y = std::uint16_t(d.osdNameY);
    record.date_x = std::uint16_t(d.osdTimeX);
    record.date_y = std::uint16_t(d.osdTimeY);
    const QByteArray name = cutName(d.osdNameText, kOsdNameBytes);
    // osdRecordHolds compares the whole array, so bytes left over from a longer earlier name would
    // make a good write look different.
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, name.constData(), std::size_t(name.size()));
}

QByteArray osdReadBody(const DeviceInfo& d)
{
    QJsonObject body;
    body.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    // With no channels, the "channel" member is left out. Example: n = 2 gives ["CH1","CH2"].
    const int n = d.channelCount();
    if (n > 0) {
        QJsonArray channels;
        for (int k = 0; k < n; ++k)
            channels.append(QStringLiteral("CH") + QString::number(k + 1));
        body.insert(QStringLiteral("channel"), channels);
    }
    return jsonToBytes(body);
}

QByteArray osdWriteBody(const DeviceInfo& d)
{
    QJsonObject name;
    name.insert(QStringLiteral("show"), true);
    // webOsdHolds applies the same UTF-8 round trip, so it compares against exactly the text sent
    // here.
    name.insert(QStringLiteral("text"), QString::fromUtf8(d.osdNameText.toUtf8()));
    name.insert(QStringLiteral("pos"), point(d.osdNameX, d.osdNameY));
    QJsonObject alarm;
    alarm.insert(QStringLiteral("show"), true);
    alarm.insert(QStringLiteral("text"), QStringLiteral("Alarm Pos"));
    // Every write resets the alarm label to this fixed text at 0,0.
    alarm.insert(QStringLiteral("pos"), point(0, 0));
    // The date overlay is sent with d.dateTime as its time.
    const QDate date = d.dateTime.date();
    const QTime time = d.dateTime.time();
    QJsonObject when;
    when.insert(QStringLiteral("year"), date.year());
    when.insert(QStringLiteral("month"), date.month());
    when.insert(QStringLiteral("day"), date.day());
    when.insert(QStringLiteral("hour"), time.hour());
    when.insert(QStringLiteral("minute"), time.minute());
    when.insert(QStringLiteral("second"), time.second());
    QJsonObject datetime;
    datetime.insert(QStringLiteral("show"), true);
    datetime.insert(QStringLiteral("date_format"), QStringLiteral("YYYY-MM-DD"));
    datetime.insert(QStringLiteral("time_format"), 24);
    datetime.insert(QStringLiteral("time"), when);
    datetime.insert(QStringLiteral("pos"), point(d.osdTimeX, d.osdTimeY));
    QJsonObject ch;
    ch.insert(QStringLiteral("status"), QStringLiteral("Online"));
    ch.insert(QStringLiteral("name"), name);
    ch.insert(QStringLiteral("alarm"), alarm);
    ch.insert(QStringLiteral("datetime"), datetime);
    QJsonObject info;
    info.insert(QStringLiteral("CH1"), ch);
    QJsonObject data;
    // Only CH1 is described, so the body declares a single channel.
    data.insert(QStringLiteral("channel_max"), 1);
    data.insert(QStringLiteral("support_copy"), true);
    data.insert(QStringLiteral("channel_info"), info);
    return WorkerFrame::envelope(data);
}

bool readWebOsd(const QJsonObject& reply, DeviceInfo& d)
{
    const auto r = osdReply(reply);
    if (!r)
        return false;
    d.osdNameText = r->name;
    d.osdNamePosText = r->namePosition;
    d.osdTimePosText = r->datePosition;
    return true;
}

bool readAnswered(const WorkerFrame::Reply& reply)
{
    // All three conditions are needed: the transport finished without error, HTTP succeeded, and
    // the device did not refuse.
    return reply.outcome != WorkerFrame::Outcome::Error && reply.httpOk && !refused(reply.object);
}

bool streamWriteAnswered(const WorkerFrame::Reply& reply)
{
    // Unlike the OSD write, a stream write's outcome is not checked, only HTTP status and refusal.
    return reply.httpOk && !refused(reply.object);
}

bool osdWriteAnswered(const WorkerFrame::Reply& reply)
{
    return readAnswered(reply);
}

bool webStreamHolds(const DeviceInfo& d, const StreamReply& read)
{
    const bool userDefined = d.bitrateMode != 0;
    // Each value is put in the form that streamWriteBody sent. Example: frameRateText "25 fps" was
    // sent as 25 and comes back as "25", which equals QString::number(25).
    if (read.resolution != latin1(d.resolutionText)
        || read.frameRate != QString::number(decimalPrefix(d.frameRateText))
        || read.codec != latin1(d.codecText) || (read.userDefined != 0) != userDefined)
        return false;
    // Only the bitrate of the active mode must match, since the device may keep the other one as
    // it likes.
    return userDefined ? read.customBitrate == d.customBitrate : read.bitrate == d.bitrate;
}

bool webOsdHolds(const DeviceInfo& d, const OsdReply& read)
{
    return read.name == QString::fromUtf8(d.osdNameText.toUtf8())
        && read.namePosition == position(d.osdNameX, d.osdNameY)
        && read.datePosition == position(d.osdTimeX, d.osdTimeY);
}

ParamCalls paramCalls()
{
    // A null hook falls back to the SDK's query, so tests can swap it without affecting normal
    // runs.
    ParamCalls calls { g_query.load() };
    if (!calls.query)
        calls.query = &VLNetQueryParam;
    return calls;
}

bool streamRecordHolds(const SdkStreamRecord& written, const SdkStreamRecord& read)
{
    if (read.fps != written.fps || read.video_enc_type != written.video_enc_type
        || read.bitrate_mode != written.bitrate_mode || read.resolution_index != written.resolution_index)
        return false;
    // As in fillStreamRecord, only the mode's own bitrate field was written, so only that one is
    // checked.
    return written.bitrate_mode != 0 ? read.custom_bitrate == written.custom_bitrate
                                     : read.bitrate == written.bitrate;
}

bool osdRecordHolds(const SdkOsdRecord& written, const SdkOsdRecord& read)
{
    // memcmp covers the full name array, which fillOsdRecord zero-fills before copying.
    return read.name_x == written.name_x && read.name_y == written.name_y && read.date_x == written.date_x
        && read.date_y == written.date_y && std::memcmp(read.name, written.name, sizeof read.name) == 0;
}

void setParamCalls(ParamCalls calls)
{
    // Storing a null query restores the SDK's VLNetQueryParam.
    g_query.store(calls.query);
}

} // namespace StreamOsd

// ---- The workers -------------------------------------------------------------

namespace
{

using namespace StreamOsd;

// Every record of `command` on the login `handle` into `records` (emptied
// first) through `callback`; true when the device answered with one at
// least.
template <typename Record>
bool queryRecordsOn(int handle, DeviceInfo* d, int command, std::vector<Record>& records,
    VLNET_PARAM_RECORD_CALLBACK callback)
{
    // The callback appends to this vector, so clearing it means emptiness below reflects only this
    // query.
    records.clear();
    SdkChannelMask mask {};
    mask.size = sizeof mask;
    // Setting every mask bit asks for all channels.
    for (std::uint32_t& word : mask.mask)
        word = 0xFFFFFFFFu;
    SdkQueryRequest request {};
    request.command = command;
    request.channels = &mask;
    request.header_size = 0;
    request.header_callback = nullptr;
    request.record_size = sizeof(Record);
    request.record_callback = callback;
    // The callbacks cast user back to DeviceInfo and append to its own vector, so `records` must
    // be the vector that `callback` fills on d.
    request.user = d;
    request.reserved = 0;
    // A query may succeed with no record (a device without the channel):
    // there is nothing to read then, nor anything to change.
    return vlnetOk(paramCalls().query(handle, &request)) && !records.empty();
}

// The same on the device record's login.
template <typename Record>
bool queryRecords(
    DeviceInfo* d, int command, std::vector<Record>& records, VLNET_PARAM_RECORD_CALLBACK callback)
{
    return queryRecordsOn(d->connectionHandle, d, command, records, callback);
}

// The whole list back to the device; the write's status. Where the answer
// was lost, the records are read back on a login of the worker's own
// (`records` then holds what was read) and `holds` judges the first.
// A VLNet write of its row: the write sender's call that names it.
using VlnetSend = WriteSender::Answer (*)(int handle, const SdkSetRequest& request);

template <typename Record>
int setRecords(VlnetSend send, DeviceInfo* d, int command, std::vector<Record>& records,
    VLNET_PARAM_RECORD_CALLBACK callback, bool (*holds)(const Record& written, const Record& read))
{
    SdkSetRequest request {};
    request.command = command;
    request.record = nullptr;
    request.records = records.data();
    // The whole list goes back, including records this write did not change.
    request.record_count = std::int32_t(records.size());
    request.extra_word = 0;
    const WriteSender::Answer answer = send(d->connectionHandle, request);
    // Copied before the read-back, because queryRecordsOn clears `records` and refills it.
    const Record written = records.front();
    return WriteSender::settleOnOwnLogin(
        d, answer,
        [&](int handle) {
            // A failed read-back, or one with no records, cannot confirm or deny the write.
            if (!queryRecordsOn(handle, d, command, records, callback))
                return SettingReadBack::Holds::Unknown;
            return holds(written, records.front()) ? SettingReadBack::Holds::New
                                                   : SettingReadBack::Holds::Other;
        },
        kWriteOk, kWriteFailed);
}

// A web write of the settings by its row (`send`): judged by `answered` where
// its answer came whole, else read back by `readPath` on a client of its own
// (`holds` judges the read's reply).
int writeOverWeb(WebSend send, DeviceInfo* d, const QByteArray& body,
    bool (*answered)(const WorkerFrame::Reply&), const QByteArray& readPath, const QByteArray& readBody,
    const std::function<bool(const QJsonObject&)>& holds)
{
    WorkerFrame::WebRun run(d);
    const WorkerFrame::Reply reply = send(run, body);
    // The answered status is only settle's first input; the read-back lambda runs only when settle
    // needs it.
    return WriteSender::settle(reply, answered(reply) ? kWriteOk : kWriteFailed, kWriteOk, kWriteFailed, [&] {
        // The read-back gets its own run instead of reusing the one that sent the write.
        WorkerFrame::WebRun readBack(d);
        const WorkerFrame::Reply read = readBack.read(readPath, readBody);
        if (!readAnswered(read))
            return SettingReadBack::Holds::Unknown;
        return holds(read.object) ? SettingReadBack::Holds::New : SettingReadBack::Holds::Other;
    });
}

bool osdOverVlnet()
{
    // This choice governs the stream workers as well as the OSD workers.
    return WorkerFrame::transport() == WorkerFrame::Transport::VLNet;
}

template <typename Record> int appendRecord(std::vector<Record>& records, const void* record)
{
    if (record) {
        Record copy;
        // The query set record_size to sizeof(Record), so exactly one record's bytes are copied.
        std::memcpy(&copy, record, sizeof copy);
        records.push_back(copy);
    }
    // A null record adds nothing, and the return value is always 0.
    return 0;
}

} // namespace

int VLNET_CALL DeviceInfo::streamRecordCallback(const void* record, void* user)
{
    // Without a user pointer there is nowhere to store the record, so it is dropped.
    return user ? appendRecord(static_cast<DeviceInfo*>(user)->streamRecords, record) : 0;
}

int VLNET_CALL DeviceInfo::osdRecordCallback(const void* record, void* user)
{
    return user ? appendRecord(static_cast<DeviceInfo*>(user)->osdRecords, record) : 0;
}

void DeviceInfo::getStreamConfig(DeviceInfo* d)
{
    if (!d)
        return;
    int status = kReadFailed;
    if (osdOverVlnet()) {
        // Only the first returned record is read into d.
        if (queryRecords(d, streamCommand(d->streamIndex), d->streamRecords, &streamRecordCallback)) {
            readStreamRecord(d->streamRecords.front(), *d);
            status = kReadOk;
        }
    } else {
        WorkerFrame::WebRun run(d);
        const WorkerFrame::Reply reply = run.read(streamReadPath(d->streamIndex), streamReadBody());
        if (readAnswered(reply) && readWebStream(reply.object, *d))
            status = kReadOk;
    }
    // Cleared on every path, so records never carry over to the next worker.
    d->streamRecords.clear();
    WorkerFrame::finish(d, status, d->streamConfigPage);
}

void DeviceInfo::setStreamConfig(DeviceInfo* d)
{
    if (!d)
        return;
    int status = kWriteFailed;
    if (osdOverVlnet()) {
        const int command = streamCommand(d->streamIndex);
        // The current records are read first because fillStreamRecord changes only some fields and
        // the rest must go back unchanged.
        if (queryRecords(d, command, d->streamRecords, &streamRecordCallback)) {
            fillStreamRecord(d->streamRecords.front(), *d);
            status = setRecords(
                [](int handle, const SdkSetRequest& request) {
                    return WriteSender::setParam(WriteTable::Write::StreamByVlnet, handle, request);
                },
                d, command, d->streamRecords, &streamRecordCallback, &streamRecordHolds);
        }
    } else {
        status = writeOverWeb(streamWrite(d->streamIndex), d, streamWriteBody(*d), &streamWriteAnswered,
            streamReadPath(d->streamIndex), streamReadBody(), [d](const QJsonObject& read) {
                const auto r = streamReply(read);
                return r && webStreamHolds(*d, *r);
            });
    }
    d->streamRecords.clear();
    WorkerFrame::finish(d, status, d->streamConfigPage);
}

void DeviceInfo::getOSDConfig(DeviceInfo* d)
{
    if (!d)
        return;
    int status = kReadFailed;
    if (osdOverVlnet()) {
        if (queryRecords(d, VLNET_PARAM_OSD, d->osdRecords, &osdRecordCallback)) {
            readOsdRecord(d->osdRecords.front(), *d);
            status = kReadOk;
        }
    } else {
        WorkerFrame::WebRun run(d);
        const WorkerFrame::Reply reply
            = run.read(QByteArrayLiteral("/API/ChannelConfig/OSD/Get"), osdReadBody(*d));
        if (readAnswered(reply) && readWebOsd(reply.object, *d))
            status = kReadOk;
    }
    d->osdRecords.clear();
    WorkerFrame::finish(d, status, d->osdConfigPage);
}

void DeviceInfo::setOSDConfig(DeviceInfo* d)
{
    if (!d)
        return;
    int status = kWriteFailed;
    // A name the device's field would keep cut goes nowhere: the page
    // refuses it first, and so does the worker, whatever stored it.
    const QString refusal = osdNameRefusal(d->osdNameText, osdOverVlnet());
    if (!refusal.isEmpty()) {
        // Finishes with the refusal text and kWriteFailed before anything is queried or sent.
        WorkerFrame::finish(d, status, refusal, d->osdConfigPage);
        return;
    }
    if (osdOverVlnet()) {
        if (queryRecords(d, VLNET_PARAM_OSD, d->osdRecords, &osdRecordCallback)) {
            fillOsdRecord(d->osdRecords.front(), *d);
            status = setRecords(
                [](int handle, const SdkSetRequest& request) {
                    return WriteSender::setParam(WriteTable::Write::OsdByVlnet, handle, request);
                },
                d, VLNET_PARAM_OSD, d->osdRecords, &osdRecordCallback, &osdRecordHolds);
        }
    } else {
        // An empty name goes as VLNet sends it: the devices take it over
        // either transport and show no name.
        status = writeOverWeb(
            [](WorkerFrame::WebRun& run, const QByteArray& body) {
                return WriteSender::post(WriteTable::Write::OsdByWeb, run, body);
            },
            d, osdWriteBody(*d), &osdWriteAnswered, QByteArrayLiteral("/API/ChannelConfig/OSD/Get"),
            osdReadBody(*d),
            [d](const QJsonObject& read) {
                const auto r = osdReply(read);
                return r && webOsdHolds(*d, *r);
            });
        // The positions the device now holds.
        if (status == kWriteOk) {
            // Only the web path refreshes these texts. They are set only after a write judged
            // successful.
            d->osdNamePosText = position(d->osdNameX, d->osdNameY);
            d->osdTimePosText = position(d->osdTimeX, d->osdTimeY);
        }
    }
    // Cleared after the VLNet path and the web path alike, as in the other workers.
    d->osdRecords.clear();
    WorkerFrame::finish(d, status, d->osdConfigPage);
}
