#pragma once
// The first password the login page gives a device that waits for one, over
// the transport the protocol setting chooses, and what the device made of it:
// the requests and their rules, without a window.
//
// Whether a device waits is its answer at "/new-cgi-bin/mediaport.cgi" on
// its HTTP port (mediaportAnswer, read by FirstLoginFlag).
//
// Over VLNet: VLNetStartSavePasword at the port on the login line (the
// device's media port under that protocol); its one callback code is the
// device's answer (settleSaveCode). Over the web interface, without a
// session (the device has no password to open one with): a "base_x_public"
// key from "/API/Login/TransKey/Get", then "/API/FirstLogin/Password/Set"
// with {"version":"1.0","data":{"base_enc_password":{...}}}, the password
// sealed to that key, over HTTP at the port on the line (the web port under
// that protocol). A refusal in words the language table does not know (a
// device may say only "invalid_param") is followed by
// "/API/AccountRules/Get", which a waiting device answers too, so that the
// line can say the rules and the first of them the password breaks (checked
// as the device tells them, for the default user the password is for).
//
// A first password is sent once. Where it went out and its answer was lost
// (cut, reset, never sent: the device may have taken it), the device is
// asked what it holds (readBack): a device that still waits did not take
// it; otherwise a login with the typed password as the default user, over
// the transport used, says whether it holds it. Only where neither tells,
// the outcome says so (text 350) rather than that the activation failed.
//
// What each transport carries, with nothing cut: the password's bytes as
// every login sends them (PasswordEncoding.h), over VLNet in a 256-byte
// field with its end mark (passwordBlock), over the web sealed for devices
// that read it through a 128-byte buffer with its end mark. check()
// refuses what would not arrive as typed, before anything is sent.
//
// Threads: everything here is pure except the functions that say they
// block for their bounded requests (and a login), which may run on any
// thread but the GUI thread's.
#include "devices/params/TextLimits.h"
#include "operations/WorkerFrame.h"
#include "vlnet.h"

#include <QByteArray>
#include <QString>

namespace FirstPassword
{

using Transport = WorkerFrame::Transport;

// The limit of a first password over each transport (its edits are held
// to it), and the most bytes it counts.
const TextLimits::Row& limit(Transport transport);
int maxBytes(Transport transport);

// The refusals of check, language texts.
enum Refusal {
    TooLong = 252, // the limit in bytes is maxBytes
    CharacterLacking = 257, // a character that cannot go (PasswordEncoding.h)
};
// 0 when `password` reaches the device as typed over `transport`; else the
// Refusal that says why not.
int check(const QString& password, Transport transport);

// The password block of VLNetStartSavePasword: `password` as VLNet carries
// it, zero-padded, its end mark kept (cut to the field where check() would
// have refused it).
VLNET_PASSWORD_BLOCK passwordBlock(const QString& password);
// Starts VLNet's first password with `record` (its row of the write table):
// the start's handle, 0 where none started. Its answer comes through the
// record's callback.
int startOverVlnet(const VLNET_SAVE_PASSWORD& record);

// The language texts of an outcome's headline.
enum Headline {
    ActivationFailed = 203,
    NotHandedOver = 204, // a first password that never left
    MayHaveTaken = 350, // no answer, and nothing could be read back
};

// What became of a first password.
struct Outcome {
    bool set = false; // the device took it (said so, or holds it)
    // Otherwise the line's headline (a Headline) and why, as the user reads
    // it.
    int textId = ActivationFailed;
    QString reason;
};

// The outcome of VLNetStartSavePasword's callback code: 101 set; 2 the
// device's rules (text 267), 104 a password it has already (269), 3 no
// answer (271); any other code is no set password, with the code as the
// reason.
Outcome fromSaveCode(int code);
// The outcome of a first password that VLNet refused to start.
Outcome notStarted();

// The device's answer at "/new-cgi-bin/mediaport.cgi" on the HTTP port of
// `ip`, within `timeoutMs`: its body, empty for no answer or one past the
// size a flag takes. Blocks.
QByteArray mediaportAnswer(const QString& ip, int timeoutMs);

// Gives the device at `ip` (its web port `port`) `password` over the web
// interface and returns what it made of it. Blocks.
Outcome overWeb(const QString& ip, unsigned port, const QString& password);

// The outcome of VLNet's callback code for `password` given to the device
// at `ip` (its media port `port`): fromSaveCode, except for 3 (no usable
// answer), where the device is asked what it holds. Blocks.
Outcome settleSaveCode(int code, const QString& ip, unsigned port, const QString& password);

// What the device at `ip` holds of `password`, given over `transport` at
// `port` and its answer lost: set where it logs in with it as the default
// user; not set where it still waits, or refuses that login; MayHaveTaken
// where nothing tells. Blocks.
Outcome readBack(Transport transport, const QString& ip, unsigned port, const QString& password);

} // namespace FirstPassword
