#include "notes/LinkPreviewAddress.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QPromise>

#include <algorithm>
#include <memory>

namespace LinkPreviewAddress {

namespace {

// The IPv4 address an address is or carries: itself, or one of the IPv6 forms
// that stand for an IPv4 address (mapped, compatible, NAT64, 6to4).
std::optional<quint32> ipv4Inside(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toIPv4Address();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const auto zeroes = [&bytes](int from, int to) {
        return std::all_of(bytes.c + from, bytes.c + to, [](quint8 byte) { return byte == 0; });
    };
    const auto quad = [&bytes](int at) {
        return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    if (zeroes(0, 10) && bytes[10] == 0xff && bytes[11] == 0xff)
        return quad(12); // ::ffff:a.b.c.d
    if (zeroes(0, 12)) {
        const quint32 v4 = quad(12);
        // :: and ::1 are IPv6's own unspecified and loopback addresses.
        if (v4 > 1)
            return v4; // ::a.b.c.d
        return std::nullopt;
    }
    if (bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xff && bytes[3] == 0x9b && zeroes(4, 12))
        return quad(12); // 64:ff9b::a.b.c.d
    if (bytes[0] == 0x20 && bytes[1] == 0x02)
        return quad(2); // 2002:aabb:ccdd::
    return std::nullopt;
}

bool isThisMachine(const QHostAddress &address, const QList<QHostAddress> &thisMachine)
{
    const std::optional<quint32> v4 = ipv4Inside(address);
    return std::any_of(thisMachine.cbegin(), thisMachine.cend(), [&](const QHostAddress &own) {
        if (v4)
            return own.protocol() == QAbstractSocket::IPv4Protocol && own.toIPv4Address() == *v4;
        // Compared without the scope: fe80::1 is this machine on any of its links.
        const Q_IPV6ADDR a = address.toIPv6Address();
        const Q_IPV6ADDR b = own.toIPv6Address();
        return own.protocol() == QAbstractSocket::IPv6Protocol && std::equal(a.c, a.c + 16, b.c);
    });
}

} // namespace

AddressKind addressKind(const QHostAddress &address, const QList<QHostAddress> &thisMachine)
{
    if (isThisMachine(address, thisMachine))
        return AddressKind::loopback;
    if (const std::optional<quint32> v4 = ipv4Inside(address)) {
        struct Range {
            quint32 network;
            int prefix;
            AddressKind kind;
        };
        static constexpr Range ranges[] = {
            {0x00000000, 8, AddressKind::unspecified},     {0x7f000000, 8, AddressKind::loopback},
            {0x0a000000, 8, AddressKind::privateNetwork},  {0xac100000, 12, AddressKind::privateNetwork},
            {0xc0a80000, 16, AddressKind::privateNetwork}, {0x64400000, 10, AddressKind::privateNetwork},
            {0xa9fe0000, 16, AddressKind::linkLocal},
        };
        for (const Range &range : ranges) {
            if ((*v4 >> (32 - range.prefix)) == (range.network >> (32 - range.prefix)))
                return range.kind;
        }
        return AddressKind::publicAddress;
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return AddressKind::unspecified;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    if (address.isLoopback())
        return AddressKind::loopback;
    if (std::all_of(std::begin(bytes.c), std::end(bytes.c), [](quint8 byte) { return byte == 0; }))
        return AddressKind::unspecified;
    if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80)
        return AddressKind::linkLocal;
    if ((bytes[0] & 0xfe) == 0xfc)
        return AddressKind::uniqueLocal;
    return AddressKind::publicAddress;
}

QList<QHostAddress> thisMachinesAddresses()
{
    return QNetworkInterface::allAddresses();
}

QFuture<QList<ResolvedAddress>> resolveHost(const QString &host, const QList<QHostAddress> &thisMachine)
{
    const auto resolved = [thisMachine](const QList<QHostAddress> &addresses) {
        QList<ResolvedAddress> out;
        for (const QHostAddress &address : addresses)
            out.append({address, addressKind(address, thisMachine)});
        return out;
    };
    if (const QHostAddress literal(host); !literal.isNull())
        return QtFuture::makeReadyFuture(resolved({literal}));
    auto promise = std::make_shared<QPromise<QList<ResolvedAddress>>>();
    promise->start();
    // QHostInfo looks names up on threads of its own and answers on this one.
    QHostInfo::lookupHost(host, [promise, resolved](const QHostInfo &info) {
        promise->addResult(resolved(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>()));
        promise->finish();
    });
    return promise->future();
}

} // namespace LinkPreviewAddress
