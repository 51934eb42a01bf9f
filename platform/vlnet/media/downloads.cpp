// The download calls: a recorded file or a time range of recordings,
// received on a connection of its own (download_stream.h), and its stop,
// pause and resume.
#include "media/download_stream.h"
#include "session/netlog.h"
#include "session/record_time.h"
#include "session/texts.h"
#include "vlnet.h"

#include <cstring>

namespace
{

using vlnet::text;

// The handlers and texts both requests share.
template <class R> vlnet::DownloadStream::Request common(const R& r)
{
    // The fields both request records share are copied into the Request's own strings and fields.
    // Nothing of the caller's record is read after the start call returns. The kind, form, times
    // and file name are filled in by each caller.
    vlnet::DownloadStream::Request q;
    q.password = text(r.password);
    q.maxFileSize = r.max_file_size;
    q.request = text(r.request);
    q.exe = text(r.exe_name);
    q.status = r.status_callback;
    q.text = r.text_callback;
    q.data = r.data_callback;
    q.context = r.context;
    q.open.channel = std::uint32_t(r.channel);
    q.open.stream = r.stream_type;
    // All four type words are copied.
    for (int i = 0; i < 4; ++i)
        q.open.typeWords[i] = r.type_words[i];
    q.open.recordTypes = text(r.record_type_arr);
    return q;
}

int guardedDownload(int handle, vlnet::DownloadStream::Request request)
{
    // An exception from startDownload becomes 0 and a log line, so none crosses into the C caller.
    try {
        return vlnet::startDownload(handle, std::move(request));
    } catch (const std::exception& e) {
        vlnet::logLine("download refused: %s", e.what());
        return 0;
    }
}

} // namespace

namespace vlnet
{

int startDownloadByFile(int handle, const VLNET_DOWNLOAD_BY_FILE* request)
{
    // A null request or record is refused with 0 and a log line. So is a form outside
    // VLNET_DOWNLOAD_RECORD_INFO to VLNET_DOWNLOAD_RECORD_INFO_ARR.
    if (!request || !request->record || request->form < VLNET_DOWNLOAD_RECORD_INFO
        || request->form > VLNET_DOWNLOAD_RECORD_INFO_ARR) {
        vlnet::logLine("download by file refused: no record");
        return 0;
    }
    vlnet::DownloadStream::Request q = common(*request);
    q.fileName = text(request->file_name);
    q.open.kind = vlwire::kDownloadFile;
    q.open.form = std::uint8_t(request->form);
    // The record is read here: it lives only during the call.
    if (request->form == VLNET_DOWNLOAD_RECORD_INFO) {
        VLNET_RECORD_INFO r;
        // The record is copied whole into a local of the form's type before any field is read.
        // Only the basic form's fields are sent, with no record id.
        std::memcpy(&r, request->record, sizeof r);
        q.open.begin = vlnet::wireTime(r.begin);
        q.open.end = vlnet::wireTime(r.end);
        q.open.recordType = r.record_type;
        q.open.fileSize = r.file_size;
    } else {
        // The texts of a VLNET_RECORD_INFO_ARR follow these fields.
        VLNET_RECORD_INFO_EX r;
        std::memcpy(&r, request->record, sizeof r);
        q.open.begin = vlnet::wireTime(r.begin);
        q.open.end = vlnet::wireTime(r.end);
        q.open.recordType = r.record_type;
        q.open.fileSize = r.file_size;
        q.open.recordId = r.record_id;
        // Only the extended form carries the record id and disk event id.
        q.open.diskEventId = r.disk_event_id;
    }
    return guardedDownload(handle, std::move(q));
}

int startDownloadByTime(int handle, const VLNET_DOWNLOAD_BY_TIME* request)
{
    // A null request is refused without a log line, unlike the by-file call.
    if (!request)
        return 0;
    vlnet::DownloadStream::Request q = common(*request);
    // strnlen bounds the name by the array's size, so an unterminated name ends at the array's
    // last byte.
    q.fileName.assign(request->file_name, strnlen(request->file_name, sizeof request->file_name));
    q.open.kind = vlwire::kDownloadRange;
    // A range download has form 0 and sends the byte count the caller gave instead of a record.
    q.open.form = 0;
    q.open.recordType = request->record_type;
    q.open.begin = vlnet::wireTime(request->begin);
    q.open.end = vlnet::wireTime(request->end);
    q.open.rangeBytes = request->total_bytes;
    return guardedDownload(handle, std::move(q));
}

} // namespace vlnet
