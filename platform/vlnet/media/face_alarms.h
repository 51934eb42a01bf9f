#pragma once
// Face subscriptions on a connection (VLNetStartAlarmRequestInfo,
// VLNetStartAlarmParamInfo, VLNetSendAlarmParamJson and the stops;
// PROTOCOL.md, "Face reports"): the device is asked once the login is up,
// and what it sends reaches the subscription's handlers on the connection's
// callback thread (subscription.h).
#include "session/subscription.h"
#include "vlnet.h"

#include <memory>

namespace vlnet
{

// The subscription's handle, or 0: not running, no such connection, or the
// table is full (logged). A web login takes the subscription and carries
// nothing.
int subscribeFaces(int connection, const std::shared_ptr<Subscription>& subscription);
// 1 (and *handle zeroed), or 0 for a handle that is not a subscription of
// this kind (left subscribed).
int unsubscribeFaces(int* handle, Subscription::Kind kind);
// 1 once the parameter text (checked by the caller, copied here) is on its
// way; 0 for a handle that is not a parameter subscription on a media
// session.
int sendFaceParamJson(int handle, const VLNET_ALARM_PARAM_JSON& param);

} // namespace vlnet
