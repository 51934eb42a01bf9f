#pragma once
// The first password the login page gives a device that waits for one, over
// the transport the protocol setting chooses, and what the device made of it.
//
// Over VLNet: VLNetStartSavePasword at the port on the login line (the
// device's media port under that protocol); its one callback code is the
// device's answer (fromSaveCode). Over the web interface, without a session
// (the device has no password to open one with): a "base_x_public" key from
// "/API/Login/TransKey/Get", then "/API/FirstLogin/Password/Set" with
// {"version":"1.0","data":{"base_enc_password":{...}}}, the password sealed
// to that key, over HTTP at the port on the line (the web port under that
// protocol). A refusal in words the language table does not know (a device
// may say only "invalid_param") is followed by "/API/AccountRules/Get",
// which a waiting device answers too, so that the line can say the rules
// and the first of them the password breaks (checked as the device tells
// them, for the default user the password is for).
//
// What each transport carries, with nothing cut: the password's bytes as
// every login sends them (PasswordEncoding.h), over VLNet in a 256-byte
// field with its end mark, over the web sealed for devices that read it
// through a 128-byte buffer with its end mark. check() refuses what would
// not arrive as typed, before anything is sent.
//
// Threads: everything here is pure except overWeb, which blocks for its
// bounded requests and may run on any thread.
#include "operations/WorkerFrame.h"

#include <QString>

namespace FirstPassword
{

using Transport = WorkerFrame::Transport;

// The most bytes each transport carries of a first password.
constexpr int kVlnetMaxBytes = 255;
int maxBytes(Transport transport);

// The refusals of check, language texts.
enum Refusal {
    TooLong = 252, // the limit in bytes is maxBytes
    CharacterLacking = 257, // a character that cannot go (PasswordEncoding.h)
};
// 0 when `password` reaches the device as typed over `transport`; else the
// Refusal that says why not.
int check(const QString& password, Transport transport);

// What became of a first password.
struct Outcome {
    bool set = false; // the device answered that it took it
    // Otherwise the line's headline (text 203, activation failed; 204 for a
    // first password that never left) and why, as the user reads it.
    int textId = 203;
    QString reason;
};

// The outcome of VLNetStartSavePasword's callback code: 101 set; 2 the
// device's rules (text 267), 104 a password it has already (269), 3 no
// answer (271); any other code is no set password, with the code as the
// reason.
Outcome fromSaveCode(int code);
// The outcome of a first password that VLNet refused to start.
Outcome notStarted();

// Gives the device at `ip` (its web port `port`) `password` over the web
// interface and returns the device's answer.
Outcome overWeb(const QString& ip, unsigned port, const QString& password);

} // namespace FirstPassword
