#pragma once

#include <array>
#include <atomic>

// Hands the latest of a value from the one thread that writes it to the one
// thread that reads it, without either ever waiting for the other. A lock would
// let a writer that the kernel takes off its processor while holding it keep the
// reader waiting, or, with a try-lock, cost the reader the value: on a busy
// machine that happens, and the reader here is the thread being measured.
//
// Three slots: the one being written, the one being read, and the one handed
// over last. A writer stopped halfway through leaves the reader the value it
// handed over before.
template <typename T>
class LatestValue
{
public:
    // Writer's side: the slot to fill, whole, before handing it over. It holds an
    // older value, not the last one handed over.
    T &writing() { return m_slots[m_writing]; }
    void handOver()
    {
        const int was = m_handedOver.exchange(m_writing | fresh, std::memory_order_acq_rel);
        m_writing = was & slot;
    }

    // Reader's side: the value last handed over, or the one read before if none
    // has been since. It stays as it is until the next call.
    const T &latest()
    {
        if (m_handedOver.load(std::memory_order_acquire) & fresh) {
            const int was = m_handedOver.exchange(m_reading, std::memory_order_acq_rel);
            m_reading = was & slot;
        }
        return m_slots[m_reading];
    }

    // Only while neither side runs: every slot holds `value`, as if nothing had
    // been handed over since.
    void reset(const T &value)
    {
        m_slots.fill(value);
        m_handedOver.store(m_handedOver.load() & slot);
    }

private:
    static constexpr int slot = 3;
    static constexpr int fresh = 4;
    std::array<T, 3> m_slots{};
    int m_writing = 0;
    std::atomic<int> m_handedOver{1};
    int m_reading = 2;
};
