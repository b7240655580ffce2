#pragma once

#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QString>

// The address rules of a link-preview fetch: where an address leads, and the
// system's resolver, whose answers are checked before anything connects.
namespace LinkPreviewAddress {

// Where an address leads. Anything outside the listed ranges counts as public.
// An IPv6 address that carries an IPv4 one (mapped ::ffff:a.b.c.d, compatible
// ::a.b.c.d, NAT64 64:ff9b::a.b.c.d, 6to4 2002:aabb:ccdd::) leads where the IPv4
// address inside does, and is of its kind. Any address of this machine's own
// interfaces reaches this machine as loopback does, and is loopback.
enum class AddressKind {
    publicAddress,
    loopback, // 127/8, ::1
    privateNetwork, // 10/8, 172.16/12, 192.168/16, the carrier-grade 100.64/10
    linkLocal, // 169.254/16, fe80::/10
    uniqueLocal, // fc00::/7
    unspecified, // 0/8, :: (a connection to them reaches this machine)
};
AddressKind addressKind(const QHostAddress &address, const QList<QHostAddress> &thisMachine = {});
// The addresses of this machine's interfaces, as the system reports them now.
QList<QHostAddress> thisMachinesAddresses();

struct ResolvedAddress {
    QHostAddress address;
    AddressKind kind;
};
// The system's resolver (an address written as the host is its own answer): the
// addresses of a host name, in the order to try them; none when it has none.
// Call on a thread with an event loop; the answer arrives there.
QFuture<QList<ResolvedAddress>> resolveHost(const QString &host, const QList<QHostAddress> &thisMachine = {});

} // namespace LinkPreviewAddress
