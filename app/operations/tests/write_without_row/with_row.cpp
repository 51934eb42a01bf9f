// The same writes through the write sender, each naming its row: compiles.
#include "operations/WriteSender.h"

int resetWithRow(int handle, const VLNET_SET_PARAM& request)
{
    return WriteSender::settle(WriteSender::setParam(WriteTable::Write::SdkDefaults, handle, request), 1, 0);
}

DeviceWeb::Reply passwordWithRow(DeviceWeb::Run& run, const QByteArray& body)
{
    return WriteSender::post(WriteTable::Write::PasswordByWeb, run, body);
}
