#pragma once
/* VLNet: the device network SDK (search, sessions, parameters, media).
   This is our own stand-in; it talks to the device simulator.

   Callers include this header alone. The interface is kept in one header
   per family under vlnet/, each with its records' layout checks beside
   them (base.h: VLNET_LAYOUT_ASSERT):
     base.h        calling convention, export marks, layout checks, VLNET_TIME
     calls.h       start-up, encryption, logging, P2P, the host's network
     lan_search.h  the LAN search and the network change of a found device
     login.h       sessions and login: records, statuses, connection calls
     messages.h    the device messages and the records they carry
     params.h      parameter records and calls, remote tests, JSON requests
     pages_log.h   the JSON parameter pages and the device log
     media.h       recorded files, downloads, snapshot, PTZ, face reports
     talk.h        two-way talk
     transfer.h    the firmware upgrade, the configuration export and import */
#include "vlnet/base.h"
#include "vlnet/calls.h"
#include "vlnet/lan_search.h"
#include "vlnet/login.h"
#include "vlnet/media.h"
#include "vlnet/messages.h"
#include "vlnet/pages_log.h"
#include "vlnet/params.h"
#include "vlnet/talk.h"
#include "vlnet/transfer.h"
