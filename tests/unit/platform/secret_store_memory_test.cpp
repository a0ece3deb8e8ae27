/*
 * Exercises an in-memory secret store through its ordinary calls and its test controls: raw
 * writes, armed failures, call counts and blocked reads. Failures and counts are kept for each
 * kind of call, so reads, writes and removals do not disturb one another. The blocking tests read
 * on a second thread and wait for the read count to rise before they act, since that shows the
 * read has begun.
 */
#include "platform/headless/secret_store_memory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace vorn::platform::headless {
namespace {

using namespace std::chrono_literals;
using Op = MemorySecretStore::Op;

TEST(MemorySecretStore, ItemsAreKeyedByServiceAndAccount) {
    MemorySecretStore store;
    EXPECT_EQ(store.read("vorn-app", "session-token"), std::nullopt);

    store.write("vorn-app", "session-token", "t1");
    store.write("vorn-app", "other", "t2");
    store.write("other-app", "session-token", "t3");
    store.write("vorn-app", "session-token", "t4");
    // Four writes leave three items, because "t4" replaced "t1" under the same pair of names.
    EXPECT_EQ(store.count(), 3u);
    EXPECT_EQ(store.read("vorn-app", "session-token"), "t4");
    EXPECT_EQ(store.read("vorn-app", "other"), "t2");
    EXPECT_EQ(store.read("other-app", "session-token"), "t3");

    store.remove("vorn-app", "session-token");
    store.remove("vorn-app", "session-token");  // already gone: not an error
    EXPECT_EQ(store.read("vorn-app", "session-token"), std::nullopt);
    EXPECT_EQ(store.count(), 2u);
}

TEST(MemorySecretStore, AnEmptySecretIsAnItemNotAMissingOne) {
    MemorySecretStore store;
    store.write("vorn-app", "session-token", "");
    // The optional tells a stored empty text from no item at all.
    EXPECT_EQ(store.read("vorn-app", "session-token"), std::optional<std::string>(""));
    EXPECT_EQ(store.count(), 1u);
}

TEST(MemorySecretStore, AnArmedFailureHitsOnlyTheNextCallOfItsKindAndChangesNothing) {
    struct Case {
        Op op;
        std::function<void(MemorySecretStore&)> call;
    };
    const Case cases[] = {
        {Op::read, [](MemorySecretStore& s) { (void)s.read("svc", "acc"); }},
        {Op::write, [](MemorySecretStore& s) { s.write("svc", "acc", "new"); }},
        {Op::remove, [](MemorySecretStore& s) { s.remove("svc", "acc"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        MemorySecretStore store;
        store.set_raw("svc", "acc", "old");
        // Failures of one kind queue up: the first call gets "first", the next one "second".
        store.fail_next(c.op, "first");
        store.fail_next(c.op, "second");

        // The other kinds of call are not affected.
        for (const auto& other : cases) {
            if (other.op != c.op) {
                EXPECT_NO_THROW(other.call(store));
            }
        }
        // The calls above include a write or a removal of this very item, so it is put back before
        // the failures are tested.
        store.set_raw("svc", "acc", "old");

        for (const char* expected : {"first", "second"}) {
            try {
                c.call(store);
                ADD_FAILURE() << "no failure";
            } catch (const SecretStoreError& e) {
                EXPECT_STREQ(e.what(), expected);
            }
        }
        // The failed calls must have left the item alone. When the kind under test is read, this
        // check is itself one more counted read.
        EXPECT_EQ(store.read("svc", "acc"), "old");
        EXPECT_NO_THROW(c.call(store));
        // Failed calls count too: two failures and one success make 3, and for reads the check of
        // the stored value makes 4.
        EXPECT_EQ(store.calls(c.op), c.op == Op::read ? 4u : 3u);
    }
}

TEST(MemorySecretStore, SetRawBypassesArmedFailuresAndCallCounts) {
    MemorySecretStore store;
    store.fail_next(Op::write, "refused");
    store.set_raw("svc", "acc", "value");
    EXPECT_EQ(store.calls(Op::write), 0u);
    EXPECT_EQ(store.read("svc", "acc"), "value");
    // The armed failure is still waiting, since set_raw did not use it up.
    EXPECT_THROW(store.write("svc", "acc", "other"), SecretStoreError);
}

TEST(MemorySecretStore, ABlockedReadWaitsAndAnswersWhatWasStoredWhenItBegan) {
    MemorySecretStore store;
    store.set_raw("svc", "acc", "before");
    store.block_reads_for(200ms);
    // Taken before the read starts, so the total at the end cannot be shorter than the read's own
    // wait.
    const auto start = std::chrono::steady_clock::now();
    auto late = std::async(std::launch::async, [&] { return store.read("svc", "acc"); });
    while (store.calls(Op::read) == 0) std::this_thread::sleep_for(1ms);

    // The waiting read holds no lock: writes go through meanwhile.
    store.write("svc", "acc", "after");
    // A zero wait only asks whether the read has finished. It has not, so the write above went
    // through while the read was waiting.
    EXPECT_EQ(late.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(late.get(), "before");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    store.block_reads_for(0ms);
    EXPECT_EQ(store.read("svc", "acc"), "after");
}

TEST(MemorySecretStore, DestroyingTheStoreEndsAnAbandonedBlockedRead) {
    auto store = std::make_unique<MemorySecretStore>();
    // Gives the abandoned read a recognisable result: woken early, it throws this text instead of
    // answering.
    store->fail_next(Op::read, "too late");
    store->block_reads_for(std::chrono::hours(1));
    // The raw pointer is taken now, on the test's thread, so the reader never touches the
    // unique_ptr that is reset below.
    auto late = std::async(std::launch::async, [s = store.get()]() -> std::string {
        try {
            (void)s->read("svc", "acc");
            return "answered";
        } catch (const SecretStoreError& e) {
            return e.what();
        }
    });
    while (store->calls(Op::read) == 0) std::this_thread::sleep_for(1ms);
    // The destructor has to end the wait itself, otherwise get() would block for the full hour.
    store.reset();
    EXPECT_EQ(late.get(), "too late");
}

}  // namespace
}  // namespace vorn::platform::headless
