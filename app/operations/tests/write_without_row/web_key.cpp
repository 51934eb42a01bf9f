// A web write's key made outside the write sender.
#include "devices/HttpClient.h"

bool writeWithoutRow(HttpClient& client)
{
    return client.postWrite(
        HttpClient::WriteKey(0, "/API/SystemConfig/User/Set"), "http://127.0.0.1:80", "{}");
}
