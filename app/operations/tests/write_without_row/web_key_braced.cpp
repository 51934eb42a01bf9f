// A web write's key made by brace initialisation, which would pass a
// private default constructor.
#include "devices/HttpClient.h"

bool writeWithoutRow(HttpClient& client)
{
    const HttpClient::WriteKey key {};
    return client.postWrite(key, "http://127.0.0.1:80", "{}");
}
