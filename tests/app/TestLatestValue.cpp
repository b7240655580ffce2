#include "app/LatestValue.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

// A value handed from one thread to another comes whole, the latest one, and
// neither side ever waits for the other.
class TestLatestValue : public QObject
{
    Q_OBJECT

    // Every field the same: a value read while it was being written shows.
    struct Value {
        std::array<std::int64_t, 16> fields{};
        void set(std::int64_t to) { fields.fill(to); }
        bool whole() const
        {
            return std::all_of(fields.begin(), fields.end(), [&](auto f) { return f == fields[0]; });
        }
    };

private slots:
    void aWriterStoppedHalfwayLeavesTheValueBefore()
    {
        LatestValue<Value> value;
        std::atomic<int> step = 0;
        std::thread writer([&] {
            value.writing().set(1);
            value.handOver();
            value.writing().fields[0] = 2;
            step = 1;
            while (step != 2) {}
            value.writing().set(2);
            value.handOver();
            step = 3;
        });
        while (step != 1) {}
        // Read twice while the writer stands halfway through the next value.
        Value reads[2];
        for (Value &read : reads)
            read = value.latest();
        step = 2;
        writer.join();
        for (const Value &read : reads) {
            QVERIFY(read.whole());
            QCOMPARE(read.fields[0], std::int64_t(1));
        }
        QCOMPARE(value.latest().fields[5], std::int64_t(2));
        QVERIFY(value.latest().whole());
    }

    void valuesComeWholeAndInOrder()
    {
        constexpr std::int64_t last = 200000;
        LatestValue<Value> value;
        std::atomic<bool> done = false;
        std::thread writer([&] {
            for (std::int64_t i = 1; i <= last; ++i) {
                value.writing().set(i);
                value.handOver();
            }
            done = true;
        });
        std::int64_t seen = 0;
        bool whole = true;
        bool inOrder = true;
        while (!done) {
            const Value &latest = value.latest();
            whole = whole && latest.whole();
            inOrder = inOrder && latest.fields[0] >= seen;
            seen = latest.fields[0];
        }
        writer.join();
        QVERIFY2(whole, "a value was read while it was being written");
        QVERIFY2(inOrder, "an older value came after a newer one");
        QVERIFY(value.latest().whole());
        QCOMPARE(value.latest().fields[0], last);
    }

    void resetForgetsWhatWasHandedOver()
    {
        LatestValue<Value> value;
        value.writing().set(7);
        value.handOver();
        Value zero;
        value.reset(zero);
        QCOMPARE(value.latest().fields[3], std::int64_t(0));
        value.writing().set(8);
        value.handOver();
        QCOMPARE(value.latest().fields[3], std::int64_t(8));
    }
};

QTEST_GUILESS_MAIN(TestLatestValue)
#include "TestLatestValue.moc"
