#include "StoreFixture.h"

#include "StoreFaults.h"

StoreFixture::StoreFixture()
{
    auto opened = Store::open(path(), &m_secrets);
    if (opened)
        m_store = std::move(*opened);
}

bool StoreFixture::breakWrites(const QString &table)
{
    return ::breakWrites(path(), table);
}

bool StoreFixture::breakReads(const QString &table)
{
    return ::breakReads(path(), table);
}
