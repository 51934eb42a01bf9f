#pragma once
// The checks and the address arithmetic of the search page's network
// settings. Pure functions; any thread.
#include <QList>
#include <QString>
#include <QStringList>

// A host address the devices accept: four decimal parts of at most three
// digits, the first 1 to 223 and not 127, the last 1 to 254; no spaces, no
// empty part.
bool isValidHostAddress(const QString& text);

// A subnet mask of /8 to /30: four decimal parts, the bits contiguous from
// the top, from 255.0.0.0 to 255.255.255.252.
bool isValidNetMask(const QString& text);

// The address after `address` (a dotted IPv4 address, four decimal parts
// of 0 to 255 without a leading zero): the last part plus one, carried into
// the parts before it (a.b.c.255 is followed by a.b.(c+1).0); no address is
// skipped. The empty text for any other text and after 255.255.255.255.
QString nextAddress(const QString& address);

// The addresses of `count` devices changed together: the first gets
// `first`, each further one the previous plus one, carried from the last
// part into the parts before it (a.b.c.255 is followed by a.b.(c+1).0). When
// an address is no dotted IPv4 address or the count passes 255.255.255.255,
// that device and every further one get the empty text.
QStringList consecutiveAddresses(const QString& first, int count);

// Checks the addresses of a batch (as consecutiveAddresses gives them)
// against the mask typed with them, before anything is sent: the index of
// the first address that is the mask's network or broadcast address or lies
// outside the subnet of the first address under that mask; -1 when every
// address can be given to a device. Empty addresses (devices that keep
// their own) are passed over. When the mask is not a contiguous mask or the
// first address no dotted IPv4 address nothing can be judged here (-1); the
// page's own checks and the devices refuse such values.
int firstUnusableAddress(const QStringList& addresses, const QString& mask);

// The indexes of `addresses` (one per device of a batch, in batch order)
// that a listed device other than the one it goes to holds now: `batchIps`
// are the batch devices' present addresses, `listedIps` those of every
// listed device, the batch's among them. Empty addresses never clash. The
// list may be stale, so the pages only warn of these.
QList<int> addressesHeldByOthers(
    const QStringList& addresses, const QStringList& batchIps, const QStringList& listedIps);
