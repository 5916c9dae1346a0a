/*
 * Checks an LRU cache through its printed order, which runs from the entry next in line for reuse
 * to the newest one. A cache starts full of integer placeholder keys, so adding takes over the
 * slot at the old end rather than growing a list, and Size counts only the slots that hold a real
 * entry. Most tests fill a cache with AddKeys, perform one operation and compare ToString before
 * and after. The last test mixes adds, lookups and removals and checks the totals after each step.
 */
#include "host/assets/CacheLRU.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Miraldo::CacheLRU;
using Value = std::shared_ptr<int>;

Value V(int i) {
    return std::make_shared<int>(i);
}

// Both ends are included. Adding in rising order leaves the key of `from` at the old end, so after
// AddKeys(cache, 1, 5) on five slots "k1" is the next to go.
void AddKeys(CacheLRU<Value>& cache, int from, int to) {
    for (int i = from; i <= to; ++i) {
        cache.Add("k" + std::to_string(i), V(i));
    }
}

TEST(CacheLRU, FreshCachePrintsPlaceholdersAndIsEmpty) {
    CacheLRU<Value> cache(5);
    EXPECT_EQ(cache.ToString(), "0,1,2,3,4,");
    EXPECT_EQ(cache.Size(), 0);
    EXPECT_EQ(cache.MaxSize(), 5);
    EXPECT_TRUE(cache.GetKeys().empty());
}

TEST(CacheLRU, CapacityBelowTwoIsRefused) {
    EXPECT_THROW(CacheLRU<Value>(1), std::out_of_range);
    EXPECT_THROW(CacheLRU<Value>(0), std::out_of_range);
    EXPECT_THROW(CacheLRU<Value>(-3), std::out_of_range);
    EXPECT_NO_THROW(CacheLRU<Value>(2));
}

TEST(CacheLRU, PlaceholdersAreReusedInOrderAndReported) {
    CacheLRU<Value> cache(3);
    auto first = cache.AddWithReturn("a", V(1));
    ASSERT_TRUE(first.key.has_value());
    // The reported key is a variant: placeholders come back as int32_t and real keys as
    // std::string. std::get throws if the other alternative is held, so the test also pins the
    // type.
    EXPECT_EQ(std::get<int32_t>(*first.key), 0);
    EXPECT_EQ(first.value, nullptr);
    EXPECT_EQ(cache.ToString(), "1,2,a,");
    cache.Add("b", V(2));
    EXPECT_EQ(cache.ToString(), "2,a,b,");
    EXPECT_EQ(cache.Size(), 2);
}

TEST(CacheLRU, SixthKeyPushesOutTheLeastRecentlyUsed) {
    struct Case {
        bool lookUpFirst;
        std::string pushedOut;
    };
    // Without a lookup "k1" is the oldest of five. Looking it up first moves it to the new end,
    // which leaves "k2" to be pushed out by "k6".
    for (const Case& c : {Case{false, "k1"}, Case{true, "k2"}}) {
        SCOPED_TRACE(c.pushedOut);
        CacheLRU<Value> cache(5);
        AddKeys(cache, 1, 5);
        EXPECT_EQ(cache.Size(), 5);
        if (c.lookUpFirst) {
            Value got;
            EXPECT_TRUE(cache.TryGetValue("k1", got));
            EXPECT_EQ(*got, 1);
        }
        auto out = cache.AddWithReturn("k6", V(6));
        ASSERT_TRUE(out.key.has_value());
        EXPECT_EQ(std::get<std::string>(*out.key), c.pushedOut);
        ASSERT_NE(out.value, nullptr);
        Value gone;
        EXPECT_FALSE(cache.TryGetValue(c.pushedOut, gone));
        EXPECT_EQ(gone, nullptr);
        EXPECT_EQ(cache.Size(), 5);
    }
}

TEST(CacheLRU, LookupInTheMiddleMovesToTheNewEnd) {
    CacheLRU<Value> cache(4);
    AddKeys(cache, 1, 4);
    EXPECT_EQ(cache.ToString(), "k1,k2,k3,k4,");
    Value got;
    ASSERT_TRUE(cache.TryGetValue("k2", got));
    EXPECT_EQ(cache.ToString(), "k1,k3,k4,k2,");
    ASSERT_TRUE(cache.TryGetValue("k1", got));  // old end
    EXPECT_EQ(cache.ToString(), "k3,k4,k2,k1,");
    ASSERT_TRUE(cache.TryGetValue("k1", got));  // already newest
    EXPECT_EQ(cache.ToString(), "k3,k4,k2,k1,");
    EXPECT_EQ(cache.GetKeys(), (std::vector<std::string>{"k3", "k4", "k2", "k1"}));
}

TEST(CacheLRU, MissChangesNothing) {
    CacheLRU<Value> cache(3);
    cache.Add("a", V(1));
    // The output starts out non-null so that the check below proves a miss resets it to null
    // instead of leaving the old value.
    Value got = V(99);
    EXPECT_FALSE(cache.TryGetValue("zz", got));
    EXPECT_EQ(got, nullptr);
    // Placeholder keys are integers and never match their text.
    EXPECT_FALSE(cache.TryGetValue("1", got));
    EXPECT_EQ(cache.ToString(), "1,2,a,");
}

TEST(CacheLRU, AddOfAnExistingKeyOverwritesWithoutPushingOut) {
    CacheLRU<Value> cache(3);
    AddKeys(cache, 1, 3);
    // The entry takes its new value and moves to the new end. No slot changes its key, so nothing
    // is reported, unlike an add that reuses a slot.
    auto out = cache.AddWithReturn("k1", V(10));
    EXPECT_FALSE(out.key.has_value());
    EXPECT_EQ(out.value, nullptr);
    EXPECT_EQ(cache.ToString(), "k2,k3,k1,");
    Value got;
    ASSERT_TRUE(cache.TryGetValue("k1", got));
    EXPECT_EQ(*got, 10);
    EXPECT_EQ(cache.Size(), 3);
}

TEST(CacheLRU, RemoveKeepsTheKeyFirstAndItsSlotIsReusedNext) {
    struct Case {
        std::string removed;
        std::string printed;
    };
    // Old end, middle and new end each move to the old end.
    for (const Case& c :
         {Case{"k1", "k1,k2,k3,k4,"}, Case{"k2", "k2,k1,k3,k4,"}, Case{"k4", "k4,k1,k2,k3,"}}) {
        SCOPED_TRACE(c.removed);
        CacheLRU<Value> cache(4);
        AddKeys(cache, 1, 4);
        auto out = cache.Remove(c.removed);
        ASSERT_TRUE(out.key.has_value());
        EXPECT_EQ(std::get<std::string>(*out.key), c.removed);
        ASSERT_NE(out.value, nullptr);
        EXPECT_EQ(cache.ToString(), c.printed);
        EXPECT_EQ(cache.Size(), 3);
        Value got;
        EXPECT_FALSE(cache.TryGetValue(c.removed, got));
        auto next = cache.AddWithReturn("new", V(5));
        ASSERT_TRUE(next.key.has_value());
        // The removed key stays on its emptied slot at the old end, so the next add reports that
        // key, but with a null value.
        EXPECT_EQ(std::get<std::string>(*next.key), c.removed);
        EXPECT_EQ(next.value, nullptr);  // the emptied slot held nothing any more
        EXPECT_EQ(cache.Size(), 4);
        // One name goes and "new" comes, while the commas stay. For "k1" that is 12 - 2 + 3 = 13
        // characters, as in "k2,k3,k4,new,".
        EXPECT_EQ(cache.ToString().size(), c.printed.size() - c.removed.size() + 3);
    }
}

TEST(CacheLRU, RemovedKeyIsFilledAgainInItsOwnSlot) {
    CacheLRU<Value> cache(3);
    AddKeys(cache, 1, 3);
    cache.Remove("k3");
    EXPECT_EQ(cache.ToString(), "k3,k1,k2,");
    cache.Add("k3", V(30));
    EXPECT_EQ(cache.ToString(), "k1,k2,k3,");
    EXPECT_EQ(cache.Size(), 3);
    EXPECT_FALSE(cache.Remove("absent").key.has_value());
}

// A stored null counts as an entry. Only the returned bool tells it from a miss, since both leave
// null in the output.
TEST(CacheLRU, NullValueIsAHit) {
    CacheLRU<Value> cache(2);
    cache.Add("missing", nullptr);
    Value got = V(1);
    EXPECT_TRUE(cache.TryGetValue("missing", got));
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(cache.Size(), 1);
}

TEST(CacheLRU, ClearRebuildsThePlaceholders) {
    CacheLRU<Value> cache(3);
    AddKeys(cache, 1, 3);
    cache.Clear();
    EXPECT_EQ(cache.ToString(), "0,1,2,");
    EXPECT_EQ(cache.Size(), 0);
    Value got;
    EXPECT_FALSE(cache.TryGetValue("k1", got));
    cache.Add("x", V(1));
    EXPECT_EQ(cache.ToString(), "1,2,x,");
}

TEST(CacheLRU, LongChurnKeepsTheListConsistent) {
    CacheLRU<Value> cache(7);
    for (int i = 0; i < 500; ++i) {
        // 7919 % 23 is 7, so the key number steps by 7 modulo 23 and visits 23 different keys, far
        // more than the seven slots. As 4 and 23 share no factor, each key meets each of the four
        // cases within 92 rounds.
        std::string key = "k" + std::to_string((i * 7919) % 23);
        switch (i % 4) {
            case 0:
            case 1:
                cache.Add(key, V(i));
                break;
            case 2: {
                Value got;
                cache.TryGetValue(key, got);
                break;
            }
            case 3:
                cache.Remove(key);
                break;
        }
        std::string printed = cache.ToString();
        // Each slot prints its key and one comma, whether it is filled, emptied or still a
        // placeholder. Seven commas therefore mean that no slot was lost or linked twice.
        ASSERT_EQ(std::count(printed.begin(), printed.end(), ','), 7) << printed;
        ASSERT_LE(cache.Size(), 7);
        ASSERT_EQ(static_cast<int32_t>(cache.GetKeys().size()), cache.Size());
    }
}

}  // namespace
