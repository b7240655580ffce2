#pragma once

#include "model/StoreError.h"

#include <QObject>

#include <functional>

class StoreTransaction;

// The kinds of record the store keeps; a change it announces names the kind it
// touched. Apart from the store itself, so that whoever only listens to its
// changes need not see its statements.
namespace StoreRecords {
Q_NAMESPACE
enum class Kind { note, attachment, comment, category, setting, prompt, service, dictionaryEntry, message };
Q_ENUM_NS(Kind)
} // namespace StoreRecords

using RecordKind = StoreRecords::Kind;

// One step of a transaction fed in steps (Store::writeInSteps): it records some
// changes and answers whether more follow, or an error that rolls everything back.
using StoreWriteStep = std::function<std::expected<bool, StoreError>(StoreTransaction &)>;

// When Store::open() reads every page of an existing file for damage, which takes
// a while on a large store.
enum class StorePageCheck {
    atOnce, // before open() returns
    // On a thread of its own while the caller goes on: writes wait for its
    // verdict, Store::pageCheck() tells it, and until it is known closing the
    // store leaves the file and its log as they are.
    beside,
    // As beside, but the thread starts only at Store::startPageCheck(), once
    // the caller's own first work is done, or at the first write, which then
    // waits for the check.
    held,
};
